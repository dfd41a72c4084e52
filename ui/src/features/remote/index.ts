// Remote backends and phone access: pairing, the encrypted transports, the backend switch, the remote tab.
export {
  remoteSidecarManager,
  queueRemoteSidecarInvite,
  clearPendingRemoteSidecarInvite,
  getRemoteSidecarSnapshot,
  useRemoteSidecarState,
} from './remoteSidecarManager'
export { LAN_INVITE_REFUSED } from './pairing/pairWithSidecar'
export type { RemoteSidecarInvite, RemoteSidecarSnapshot } from './remoteSidecarState'
export { normalizeFile, type PairedSidecar, type PairedSidecarsFile } from './pairing/pairedSidecarsFile'
export {
  parsePairingInfo,
  parsePairingInfoInput,
  normalizePairingInfo,
  normalizePairingEndpoint,
  PAIRING_LINK_PREFIX,
  type PairingInfo,
  type PairingRouteType,
} from './pairing/pairingInfo'
export { installPairingDeepLinks, isPairingLink, openPairingInvite } from './pairing/pairingDeepLinks'
export { encodePairingLink } from './pairing/pairingLink'
export { RemoteSettingsTab } from './screens/RemoteSettingsTab'
