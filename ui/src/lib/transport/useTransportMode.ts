import { useStore } from '../store'
import { transportModeStore, type TransportMode } from './transportMode'

// Which backend the page talks to, drawn again when it changes.
export function useTransportMode(): TransportMode {
  return useStore(transportModeStore)
}
