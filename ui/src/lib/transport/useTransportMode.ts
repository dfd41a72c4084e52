import { useSyncExternalStore } from 'react'
import { getTransportMode, onTransportModeChange, type TransportMode } from './transportMode'

// Which backend the page talks to, drawn again when it changes.
export function useTransportMode(): TransportMode {
  return useSyncExternalStore(onTransportModeChange, getTransportMode)
}
