// The one store primitive of the pages: a value, a way to replace or patch it, and listeners told
// after each change. React reads it with useStore(store, selector).

export type Listener<T> = (state: T, previous: T) => void

// What useStore needs of a store: the current state and a way to hear that it may have changed.
export interface ReadableStore<T> {
  getState(): T
  subscribe(listener: () => void): () => void
}

export interface Store<T> extends ReadableStore<T> {
  // A function receives the current state. An object result is merged into an object state unless
  // `replace` is set; anything else replaces it. Setting the same value again tells nobody, unless
  // the store was made with `notifyUnchanged`.
  setState(next: T | Partial<T> | ((state: T) => T | Partial<T>), replace?: boolean): void
  subscribe(listener: Listener<T>): () => void
}

export interface StoreOptions {
  // Every setState reaches every listener, the state changed or not.
  notifyUnchanged?: boolean
}

export function createStore<T>(initial: T, options: StoreOptions = {}): Store<T> {
  let state = initial
  const listeners = new Set<Listener<T>>()

  return {
    getState: () => state,
    setState(next, replace = false) {
      const value = typeof next === 'function' ? (next as (state: T) => T | Partial<T>)(state) : next
      const previous = state
      if (Object.is(value, state)) {
        if (!options.notifyUnchanged) return
      } else {
        const merge = !replace && typeof value === 'object' && value !== null && typeof state === 'object' && state !== null
        state = merge ? { ...state, ...value } : (value as T)
      }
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
