import { useSyncExternalStore } from 'react'
import { getTransportMode, onTransportModeChange } from '../../lib/transport/transportMode'

// Whether the page works against a paired remote sidecar.
export function useRemoteMode(): boolean {
  return useSyncExternalStore(onTransportModeChange, getTransportMode) === 'remote'
}
