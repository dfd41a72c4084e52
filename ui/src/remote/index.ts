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
export { updaterStore, downloadUpdate, installAndRestart, type UpdateState, type UpdateSource } from './updaterStore'
export { useVoiceRecorder, MAX_RECORDING_SECONDS, type VoiceRecorder, type RecorderState } from './useVoiceRecorder'
export { VoiceSettingsTab, LlmSettingsTab, RemoteSettingsTab, AboutSettingsTab } from './tabs'
export { GlobalVoiceBridge } from './GlobalVoiceBridge'
