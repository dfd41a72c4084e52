// Vite's chunk loader resolves an import to undefined, not the module, once the vite:preloadError
// of its failed load has been cancelled: the page's inline script cancels it when it reloads the
// page or the page is being left. Then the page is about to be replaced and shows nothing more.
let replaced = false

export function watchPreloadErrors(): void {
  window.addEventListener('vite:preloadError', (event) => {
    if (event.defaultPrevented) replaced = true
  })
}

export function loadedModule<T>(module: T | undefined, what: string): Promise<T> {
  if (module !== undefined) return Promise.resolve(module)
  if (replaced) return new Promise<T>(() => {})
  return Promise.reject(new Error(`${what} loaded without its module`))
}
