import { useCallback, useRef, useSyncExternalStore } from 'react'
import type { ReadableStore } from './createStore'

interface Selection<T, S> {
  state: T
  selector: (state: T) => S
  selected: S
}

const identity = <T>(state: T) => state as never

// Reads a store in React, rendering again when the selected part changes. The selection is kept
// until the state or the selector changes, so a selector may build a new value each call; with
// `isEqual` a new value equal to the last one keeps the last one (and renders nothing).
export function useStore<T>(store: ReadableStore<T>): T
export function useStore<T, S>(store: ReadableStore<T>, selector: (state: T) => S, isEqual?: (a: S, b: S) => boolean): S
export function useStore<T, S>(store: ReadableStore<T>, selector: (state: T) => S = identity, isEqual: (a: S, b: S) => boolean = Object.is): S {
  const last = useRef<Selection<T, S> | null>(null)
  // The same reader while its inputs stay: a new one has React check the store again after every
  // commit, a task per render.
  const read = useCallback((): S => {
    const state = store.getState()
    const previous = last.current
    if (previous && Object.is(previous.state, state) && previous.selector === selector) return previous.selected
    const next = selector(state)
    const selected = previous && isEqual(previous.selected, next) ? previous.selected : next
    last.current = { state, selector, selected }
    return selected
  }, [store, selector, isEqual])
  return useSyncExternalStore(store.subscribe, read, read)
}

// Equal when both hold the same keys with the same values (one level deep).
export function shallowEqual<S>(a: S, b: S): boolean {
  if (Object.is(a, b)) return true
  if (typeof a !== 'object' || a === null || typeof b !== 'object' || b === null) return false
  const keys = Object.keys(a)
  if (keys.length !== Object.keys(b).length) return false
  return keys.every(
    (key) => Object.prototype.hasOwnProperty.call(b, key) && Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  )
}
