export {
  getPlatform,
  platformFromUserAgent,
  isMacPlatform,
  normalizeArch,
  getArch,
  usePlatform,
  type Platform,
  type Arch,
  type PlatformInfo,
} from './platform'
export {
  DEFAULT_SHORTCUTS,
  resolveShortcuts,
  matchesBinding,
  findMatchingBinding,
  needsEditableGuard,
  isEditableFocused,
  formatShortcut,
  shortcutHint,
  permissionShortcutLabels,
  type ShortcutBinding,
  type ShortcutsConfig,
  type ShortcutAction,
  type KeyLike,
} from './shortcuts'
export {
  useGlobalShortcuts,
  handleGlobalShortcut,
  type GlobalShortcutContext,
  type ShortcutPermissionRequest,
  type ShortcutRecorder,
  type ShortcutConfigOption,
} from './useGlobalShortcuts'
export {
  useConfig,
  updateConfig,
  updateConfigAsync,
  updateConfigBatch,
  updateConfigBatchAsync,
  type UseConfig,
  type ConfigRecord,
} from './useConfig'
