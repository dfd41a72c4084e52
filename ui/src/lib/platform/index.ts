export { getPlatform, platformFromUserAgent, isMacPlatform, normalizeArch, getArch, usePlatform, type Platform, type Arch, type PlatformInfo } from './platform'
