export { LocalTransport, localTransport, describeRawFrame, SIDECAR_PORT, type TransportState, type TransportDeps } from './localTransport'
export { getTransportMode, setTransportMode, onTransportModeChange, setRemoteReconnect, reconnectRemoteBackend, type TransportMode } from './transportMode'
export { useTransportMode } from './useTransportMode'
