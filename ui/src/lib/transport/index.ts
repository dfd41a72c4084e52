export {
  LocalTransport,
  localTransport,
  describeRawFrame,
  SIDECAR_PORT,
  type TransportState,
  type TransportDeps,
} from './localTransport'
export { getTransportMode, setTransportMode, onTransportModeChange, type TransportMode } from './transportMode'
