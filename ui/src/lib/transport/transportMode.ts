import { createStore } from '../store'

export type TransportMode = 'local' | 'remote'

const store = createStore<TransportMode>('local')

export function getTransportMode(): TransportMode {
  return store.getSnapshot()
}

export function setTransportMode(next: TransportMode): void {
  store.setState(next)
}

export function onTransportModeChange(listener: (mode: TransportMode) => void): () => void {
  return store.subscribe((mode) => listener(mode))
}
