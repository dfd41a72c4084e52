import { useMemo } from 'react'
import { resolveShortcuts, useGlobalShortcuts, type GlobalShortcutContext, type ShortcutsConfig } from '../../../lib/shortcuts'
import { appStore, useConfig } from '../../../store'

// The actions the main view can carry out so far; other keys are left to the page.
const WIRED = ['toggleSidebar'] as const

const noop = () => {}

function wiredOnly(shortcuts: ShortcutsConfig): ShortcutsConfig {
  const bindings: ShortcutsConfig['bindings'] = {}
  for (const action of WIRED) bindings[action] = Array.isArray(shortcuts.bindings[action]) ? shortcuts.bindings[action] : []
  return { enabled: shortcuts.enabled !== false, bindings }
}

// The page-wide shortcuts of the main window, from the configured `shortcuts` value.
export function useChatShortcuts(): void {
  const { config } = useConfig()
  const configured = config?.shortcuts
  const shortcuts = useMemo(
    () => wiredOnly(resolveShortcuts(configured && typeof configured === 'object' ? (configured as Partial<ShortcutsConfig>) : null)),
    [configured],
  )
  const context: GlobalShortcutContext = {
    shortcuts,
    activeSessionId: null,
    pendingPermissions: [],
    respondToPermission: noop,
    canRecord: false,
    isTranscribing: false,
    isSessionProcessing: false,
    onStopStreaming: noop,
    isPreviewOpen: false,
    onClosePreview: noop,
    onTogglePreview: noop,
    onCloseTab: noop,
    setMode: noop,
    onNewTab: noop,
    onWorkspaceNewTab: noop,
    onSwitchTab: noop,
    onToggleSidebar: () => appStore.actions.toggleSidebar(),
    onToggleTerminal: noop,
    onFocusInput: noop,
  }
  useGlobalShortcuts(context)
}
