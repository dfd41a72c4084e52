export { KovaProvider, runProviderStartup } from './KovaProvider'
export { showLegacyRemoteNotice, LEGACY_REMOTE_NOTICE } from './legacyRemoteNotice'
