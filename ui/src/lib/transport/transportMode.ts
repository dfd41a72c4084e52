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
