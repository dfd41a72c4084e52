import { describe, expect, it, vi } from 'vitest'
import { createStore } from './createStore'

describe('createStore', () => {
  it('merges an object patch, replaces on request, and takes an updater function', () => {
    const store = createStore({ a: 1, b: 'x' as string | undefined })
    store.setState({ a: 2 })
    expect(store.getState()).toEqual({ a: 2, b: 'x' })
    store.setState((s) => ({ a: s.a + 1 }))
    expect(store.getState()).toEqual({ a: 3, b: 'x' })
    store.setState({ a: 0 } as never, true)
    expect(store.getState()).toEqual({ a: 0 })
  })

  it('replaces a value that is not an object', () => {
    const store = createStore<'local' | 'remote'>('local')
    store.setState('remote')
    expect(store.getState()).toBe('remote')
  })

  it('tells listeners the new and old state, only on a change, until they unsubscribe', () => {
    const store = createStore({ n: 0 })
    const listener = vi.fn()
    const stop = store.subscribe(listener)
    const first = store.getState()
    store.setState((s) => s)
    store.setState(first)
    expect(listener).not.toHaveBeenCalled()
    store.setState({ n: 1 })
    expect(listener).toHaveBeenCalledWith({ n: 1 }, { n: 0 })
    stop()
    store.setState({ n: 2 })
    expect(listener).toHaveBeenCalledTimes(1)
  })

  it('runs the listeners present when the change started', () => {
    const store = createStore(0)
    const late = vi.fn()
    const removed = vi.fn()
    let stopRemoved = () => {}
    store.subscribe(() => {
      store.subscribe(late)
      stopRemoved()
    })
    stopRemoved = store.subscribe(removed)
    store.setState(1)
    expect(late).not.toHaveBeenCalled()
    expect(removed).toHaveBeenCalledTimes(1)
    store.setState(2)
    expect(late).toHaveBeenCalledTimes(1)
    expect(removed).toHaveBeenCalledTimes(1)
  })
})

describe('createStore with notifyUnchanged', () => {
  it('tells every listener of every setState, the state changed or not', () => {
    const store = createStore({ n: 0 }, { notifyUnchanged: true })
    const listener = vi.fn()
    store.subscribe(listener)
    const first = store.getState()
    store.setState((s) => s)
    expect(listener).toHaveBeenCalledWith(first, first)
    store.setState({ n: 1 })
    expect(listener).toHaveBeenLastCalledWith({ n: 1 }, { n: 0 })
    expect(listener).toHaveBeenCalledTimes(2)
    expect(store.getState()).toEqual({ n: 1 })
  })
})
