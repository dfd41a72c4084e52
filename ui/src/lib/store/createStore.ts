// The one store primitive of the pages: a value, a way to replace or patch it, and listeners told
// after each change. React reads it with useSyncExternalStore(store.subscribe, store.getSnapshot).

export type Listener<T> = (state: T, previous: T) => void

export interface Store<T> {
  getSnapshot(): T
  // A function receives the current state. An object result is merged into an object state unless
  // `replace` is set; anything else replaces it. Setting the same value again tells nobody.
  setState(next: T | Partial<T> | ((state: T) => T | Partial<T>), replace?: boolean): void
  subscribe(listener: Listener<T>): () => void
}

export function createStore<T>(initial: T): Store<T> {
  let state = initial
  const listeners = new Set<Listener<T>>()

  return {
    getSnapshot: () => state,
    setState(next, replace = false) {
      const value = typeof next === 'function' ? (next as (state: T) => T | Partial<T>)(state) : next
      if (Object.is(value, state)) return
      const previous = state
      const merge = !replace && typeof value === 'object' && value !== null && typeof state === 'object' && state !== null
      state = merge ? { ...state, ...value } : (value as T)
      // A listener added while others run waits for the next change; one removed still hears this one.
      for (const listener of [...listeners]) listener(state, previous)
    },
    subscribe(listener) {
      listeners.add(listener)
      return () => {
        listeners.delete(listener)
      }
    },
  }
}
