import { createStore, type ReadableStore } from '../store'

export type TransportMode = 'local' | 'remote'

const store = createStore<TransportMode>('local')

export const transportModeStore: ReadableStore<TransportMode> = store

export function getTransportMode(): TransportMode {
  return store.getState()
}

export function setTransportMode(next: TransportMode): void {
  store.setState(next)
}

export function onTransportModeChange(listener: (mode: TransportMode) => void): () => void {
  return store.subscribe((mode) => listener(mode))
}

// Reconnects the backend in use while the mode is "remote"; set by the feature that owns it.
let remoteReconnect: (() => void) | null = null

export function setRemoteReconnect(reconnect: (() => void) | null): void {
  remoteReconnect = reconnect
}

// True when a remote backend is in use and was asked to reconnect.
export function reconnectRemoteBackend(): boolean {
  if (getTransportMode() !== 'remote' || !remoteReconnect) return false
  remoteReconnect()
  return true
}
