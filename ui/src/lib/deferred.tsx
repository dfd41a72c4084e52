import { lazy, Suspense, useState, type ComponentType, type ReactNode } from 'react'

export interface DeferredComponent<P extends object> {
  Component: ComponentType<P>
  // Starts loading the module (at idle, say); the same promise on every call until it fails.
  preload: () => Promise<ComponentType<P>>
  isLoaded: () => boolean
}

// A component whose module loads behind the first screen. An instance drawn before the module is
// in shows `fallback` meanwhile; one made after it is in draws at once, with no fallback frame.
// Each instance keeps the way it started, so the module arriving never remounts a drawn one.
export function deferredComponent<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback?: (props: P) => ReactNode,
): DeferredComponent<P> {
  let loaded: ComponentType<P> | null = null
  let loading: Promise<ComponentType<P>> | null = null
  const preload = () => {
    loading ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // A failed fetch is tried again by the next instance or preload.
        loading = null
        throw error
      },
    )
    return loading
  }
  const Lazy = lazy(() => preload().then((component) => ({ default: component })))
  function Deferred(props: P) {
    const [Ready] = useState(() => loaded)
    if (Ready) return <Ready {...props} />
    return (
      <Suspense fallback={fallback ? fallback(props) : null}>
        <Lazy {...props} />
      </Suspense>
    )
  }
  return { Component: Deferred, preload, isLoaded: () => loaded !== null }
}
