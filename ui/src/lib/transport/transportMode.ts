export type TransportMode = 'local' | 'remote'

let mode: TransportMode = 'local'
const listeners = new Set<(mode: TransportMode) => void>()

export function getTransportMode(): TransportMode {
  return mode
}

export function setTransportMode(next: TransportMode): void {
  if (next === mode) return
  mode = next
  for (const listener of [...listeners]) listener(next)
}

export function onTransportModeChange(listener: (mode: TransportMode) => void): () => void {
  listeners.add(listener)
  return () => {
    listeners.delete(listener)
  }
}

// Reconnects the backend in use while the mode is "remote"; set by the feature that owns it.
let remoteReconnect: (() => void) | null = null

export function setRemoteReconnect(reconnect: (() => void) | null): void {
  remoteReconnect = reconnect
}

// True when a remote backend is in use and was asked to reconnect.
export function reconnectRemoteBackend(): boolean {
  if (mode !== 'remote' || !remoteReconnect) return false
  remoteReconnect()
  return true
}
