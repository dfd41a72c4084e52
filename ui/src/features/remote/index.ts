// Paired remote backends: the paired list, pairing links and records, the remote tab.
export {
  remoteSidecarManager,
  startRemoteSidecarManager,
  queueRemoteSidecarInvite,
  clearPendingRemoteSidecarInvite,
  getRemoteSidecarSnapshot,
  subscribeRemoteSidecars,
  useRemoteSidecarState,
  useTransportMode,
  normalizeFile,
  type PairedSidecar,
  type PairedSidecarsFile,
  type RemoteSidecarInvite,
  type RemoteSidecarSnapshot,
} from './remoteSidecarManager'
export {
  parsePairingInfo,
  parsePairingInfoInput,
  normalizePairingInfo,
  normalizePairingEndpoint,
  type PairingInfo,
  type PairingRouteType,
} from './pairingInfo'
export { installPairingDeepLinks, isPairingLink, openPairingInvite, PAIRING_LINK_PREFIX } from './pairingDeepLinks'
export { RemoteSettingsTab } from './tabs'
