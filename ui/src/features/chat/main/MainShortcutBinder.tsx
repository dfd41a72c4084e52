import { useCallback, useMemo, type RefObject } from 'react'
import { resolveShortcuts, useGlobalShortcuts, type ShortcutPermissionRequest, type ShortcutsConfig } from '../../../lib/shortcuts'
import { appStore, setSessionConfigOption, setSessionMode, useAppStore, type AppState } from '../../../store'
import type { ComposerHandle } from '../../../components/composer/ChatComposer'
import { cancelRequest, respondToPermission } from '../../../store'
import { sessionCreation } from '../creation/sessionCreationController'
import type { VoiceController } from '../../../components/composer/voice/useVoiceTranscription'
import { configOptionList, modesOf } from '../controls/controlRules'
import { useMainPanelControls } from './mainPanels'
import type { MainViewModel } from './useMainViewModel'

const selectPermissions = (s: AppState) => s.permissions as unknown as ShortcutPermissionRequest[]

export function useResolvedShortcuts(): ShortcutsConfig {
  const configured = (useAppStore((s: AppState) => s.config) as { shortcuts?: unknown } | null)?.shortcuts
  return useMemo(() => resolveShortcuts(configured as ShortcutsConfig | undefined), [configured])
}

interface Props {
  model: MainViewModel
  voice: VoiceController | null
  composer: RefObject<ComposerHandle | null>
}

// Feeds the window's key handler the main view's state; renders nothing.
export function MainShortcutBinder({ model: m, voice, composer }: Props) {
  const shortcuts = useResolvedShortcuts()
  const panels = useMainPanelControls()
  // Keys act on the session on screen only: none while a pending tab is shown.
  const sessionId = m.shownSessionId
  const selectProcessing = useCallback((s: AppState) => !!sessionId && s.sessions.processingSessions.has(sessionId), [sessionId])
  const isSessionProcessing = useAppStore(selectProcessing)
  const pendingPermissions = useAppStore(selectPermissions)
  const tabs = m.tabsApi.tabs
  // Backend records checked the way the selectors check them: a wrong shape cycles nothing.
  const { currentModes: shownModes, currentConfigOptions: shownOptions } = m.sessionsApi
  const rawModes = sessionId ? shownModes : null
  const rawOptions = sessionId ? shownOptions : null
  const modes = useMemo(() => {
    const { available, currentId } = modesOf(rawModes)
    return { availableModes: available, currentModeId: currentId }
  }, [rawModes])
  const configOptions = useMemo(() => configOptionList(rawOptions), [rawOptions])
  useGlobalShortcuts({
    shortcuts,
    activeSessionId: sessionId,
    pendingPermissions,
    respondToPermission,
    recorder: voice?.recorder ?? null,
    canRecord: m.agentReady,
    isTranscribing: !!voice?.isTranscribing,
    isSessionProcessing,
    onStopStreaming: cancelRequest,
    isPreviewOpen: panels.isPreviewOpen,
    onClosePreview: panels.closePreview,
    onTogglePreview: panels.togglePreview,
    onCloseTab: () => {
      const shown = m.viewedPendingId ?? sessionId
      if (shown) void m.onClose(shown)
    },
    currentModes: modes,
    setMode: (modeId) => sessionId && setSessionMode(sessionId, modeId),
    currentConfigOptions: configOptions,
    setConfigOption: (optionId, value) => sessionId && setSessionConfigOption(sessionId, optionId, value),
    onNewTab: m.onQuickCreate,
    onWorkspaceNewTab: () => m.currentFolder && sessionCreation.startNewChat(m.currentFolder),
    onSwitchTab: (index) => {
      const tab = tabs[index]
      if (tab) m.switchTo(tab.sessionId)
    },
    onToggleSidebar: () => appStore.actions.toggleSidebar(),
    onToggleTerminal: panels.toggleTerminal,
    onFocusInput: () => composer.current?.focusInput(),
  })
  return null
}
