export { KovaProvider, runProviderStartup } from './KovaProvider'
export { showLegacyRemoteNotice, LEGACY_REMOTE_NOTICE } from './legacyRemoteNotice'
export { installPairingDeepLinks, isPairingLink, openPairingInvite, PAIRING_LINK_PREFIX } from './pairingDeepLinks'
