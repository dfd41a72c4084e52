export {
  DEFAULT_SHORTCUTS,
  resolveShortcuts,
  matchesBinding,
  findMatchingBinding,
  needsEditableGuard,
  isEditableFocused,
  isTypingFocused,
  isLayerOpen,
  OPEN_LAYER_SELECTOR,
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
  setShortcutCaptureActive,
  type GlobalShortcutContext,
  type ShortcutPermissionRequest,
  type ShortcutRecorder,
  type ShortcutConfigOption,
} from './useGlobalShortcuts'
export { useTypingFocused } from './useTypingFocused'
