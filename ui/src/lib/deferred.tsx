import { useEffect, useState, type ComponentType, type ReactNode } from 'react'
import { localTransport } from './transport'

// A module (or anything else) fetched once: every call gets the same promise, `current()` the
// result once it is in; a failed load is tried again at the next call.
export function loadOnce<T>(load: () => Promise<T>): { load: () => Promise<T>; current: () => T | null } {
  let value: T | null = null
  let loading: Promise<T> | null = null
  return {
    load: () => {
      loading ??= load().then(
        (result) => (value = result),
        (error: unknown) => {
          loading = null
          throw error
        },
      )
      return loading
    },
    current: () => value,
  }
}

export interface DeferredComponent<P extends object> {
  Component: ComponentType<P>
  // Starts loading the module; the same promise on every call until it fails.
  preload: () => Promise<ComponentType<P>>
  isLoaded: () => boolean
}

// When the start-up never gets to the socket (a notice waiting for an answer, say).
export const FIRST_SCREEN_WAIT_MS = 3000

let firstScreenUp: Promise<void> | null = null

// Resolves once the page has asked for its socket: its first screen is drawn and what loads
// behind it no longer holds the start-up up (its fetch and parse overlap the connect).
export function afterFirstScreen(): Promise<void> {
  firstScreenUp ??= new Promise<void>((resolve) => {
    let stop = () => {}
    const done = () => {
      stop()
      clearTimeout(timer)
      resolve()
    }
    const timer = setTimeout(done, FIRST_SCREEN_WAIT_MS)
    if (localTransport.getState() !== 'disconnected') done()
    else
      stop = localTransport.onStateChange((state) => {
        if (state !== 'disconnected') done()
      })
  })
  return firstScreenUp
}

// A component whose module loads apart from the page's start. An instance drawn before the module
// is in shows `fallback` meanwhile and asks for the module: at once, or with `afterFirstScreen`
// only once the first screen is up. One made after the module is in draws it at once, with no
// fallback frame, and no instance is remounted by the module arriving.
export function deferredComponent<P extends object>(
  load: () => Promise<ComponentType<P>>,
  { fallback, afterFirstScreen: waitForFirstScreen = false }: { fallback?: (props: P) => ReactNode; afterFirstScreen?: boolean } = {},
): DeferredComponent<P> {
  // A failed fetch is tried again by the next instance or preload.
  const { load: preload, current } = loadOnce(load)
  function Deferred(props: P) {
    const [Ready, setReady] = useState(current)
    useEffect(() => {
      if (Ready) return
      let live = true
      const loading = waitForFirstScreen ? afterFirstScreen().then(preload) : preload()
      loading.then(
        (component) => {
          if (live) setReady(() => component)
        },
        (error: unknown) => console.warn('[deferred] a part of the page did not load:', error),
      )
      return () => {
        live = false
      }
    }, [Ready])
    if (Ready) return <Ready {...props} />
    return fallback ? fallback(props) : null
  }
  return { Component: Deferred, preload, isLoaded: () => current() !== null }
}
