import { useCallback, useMemo } from 'react'
import { useConfig } from '../../../store'
import { appStore, useAgentStatus, useAppStore, useConnection, useSessions, type AppState } from '../../../store'
import { listEnabledAgents } from '../../../lib/agents/agentTable'
import { sessionCreation, useSessionCreationState } from '../creation/sessionCreationController'
import { TEAM_MARKER } from '../creation/sessionCreation'
import { isPendingTabId } from '../tabs/chatTabsRules'
import { chatTabsStore } from '../tabs/chatTabsStore'
import { useChatTabs } from '../tabs/useChatTabs'
import { useChatTabsState } from '../tabs/useChatTabsState'
import { mainAreaOf, placeholderOf, shownSessionOf, shownStatus, statusAgentOf, tabFolderOf } from './mainViewRules'

const selectBanner = (s: AppState) => s.ui.tabsCorruptionBanner
const selectSidebarCollapsed = (s: AppState) => s.ui.sidebarCollapsed

// Everything the main view derives from the stores, and the switches and creations it wires.
export function useMainViewModel() {
  const { config } = useConfig()
  const creation = useSessionCreationState()
  const tabsState = useChatTabsState()
  const sessionsApi = useSessions()
  const { sessions, activeSessionId } = sessionsApi
  const connection = useConnection()
  const banner = useAppStore(selectBanner)
  const sidebarCollapsed = useAppStore(selectSidebarCollapsed)

  const viewedPendingId = creation.viewedPendingId
  const viewedPending = viewedPendingId ? tabsState.pendingTabs[viewedPendingId] : undefined
  const activeEntry = useMemo(() => (activeSessionId ? sessions.find((s) => s.sessionId === activeSessionId) : undefined), [sessions, activeSessionId])
  const activeAgentType = typeof activeEntry?.agentType === 'string' && activeEntry.agentType ? activeEntry.agentType : undefined
  const tabFolder = tabFolderOf(viewedPending, activeEntry)
  // The folder the panels (workspace, terminal) work in: none for a session without one.
  const currentFolder = tabFolder || null
  const statusAgent = statusAgentOf(activeAgentType, config)
  const agentStatus = useAgentStatus(statusAgent)
  const status = shownStatus(activeAgentType, agentStatus, connection)
  const agentReady = status.status === 'ready'
  const init = sessionsApi.currentInitState
    ? { state: sessionsApi.currentInitState, error: sessionsApi.currentInitError, errorReason: sessionsApi.currentInitErrorReason }
    : null
  const sessionReady = !activeSessionId || sessionsApi.currentInitState === 'ready'
  // Nothing is sent into a session that waits for a permission answer: the prompt is answered first.
  const selectAwaiting = useCallback((s: AppState) => !!activeSessionId && s.permissions.some((p) => p.sessionId === activeSessionId), [activeSessionId])
  const awaitingPermission = useAppStore(selectAwaiting)
  const canSend = agentReady && sessionReady && !awaitingPermission
  const authRequired = !!agentStatus.loginRequired || agentStatus.status === 'needs_setup'
  const enabledAgents = listEnabledAgents(config)
  const tabsApi = useChatTabs(tabFolder)
  // A boolean, so streamed deltas of the active session do not re-render the whole view.
  const selectHasUserMessage = useCallback(
    (s: AppState) => !!activeSessionId && !!s.messages[activeSessionId]?.some((m) => m.role === 'user'),
    [activeSessionId],
  )
  const hasUserMessage = useAppStore(selectHasUserMessage)
  const personaLocked = !activeSessionId || hasUserMessage

  const area = mainAreaOf({
    configLoaded: config !== null,
    enabledAgentCount: enabledAgents.length,
    viewedPending,
    activeKind: activeEntry?.kind,
    activeChannelId: activeEntry?.channelId,
    folderTabCount: tabsApi.tabs.length,
    agentReady,
  })

  const switchTo = useCallback((id: string) => {
    if (isPendingTabId(id)) {
      sessionCreation.setViewedPending(id)
      return
    }
    sessionCreation.setViewedPending(null)
    const entry = appStore.getState().sessions.list.find((s) => s.sessionId === id)
    if (entry) chatTabsStore.openTab(typeof entry.cwd === 'string' ? entry.cwd : '', id)
    appStore.actions.setActiveSession(id)
  }, [])

  const followClose = useCallback((result: { shouldSwitchTo: string | null }) => {
    if (result.shouldSwitchTo && isPendingTabId(result.shouldSwitchTo)) {
      sessionCreation.setViewedPending(result.shouldSwitchTo)
      appStore.actions.setActiveSession('')
    }
  }, [])

  const { closeTab, confirmClose } = tabsApi
  const onClose = useCallback(
    async (id: string) => {
      if (id === sessionCreation.getState().viewedPendingId) sessionCreation.setViewedPending(null)
      followClose(await closeTab(id))
    },
    [closeTab, followClose],
  )
  const onConfirmClose = useCallback(() => followClose(confirmClose()), [confirmClose, followClose])

  const newChatThroughPicker = useCallback(() => {
    if (sessionCreation.ensureAgentsConfigured()) sessionCreation.openProjectPicker(null)
  }, [])

  const onQuickCreate = useCallback(() => {
    if (currentFolder) sessionCreation.startNewChat(currentFolder, activeAgentType)
    else newChatThroughPicker()
  }, [currentFolder, activeAgentType, newChatThroughPicker])

  const onQuickCreateWithAgent = useCallback(
    (agent: string) => {
      if (currentFolder) sessionCreation.startNewChat(currentFolder, agent)
      else if (sessionCreation.ensureAgentsConfigured()) sessionCreation.openProjectPicker(agent)
    },
    [currentFolder],
  )

  const onQuickCreateTeam = useCallback(() => {
    if (currentFolder) sessionCreation.startNewTeam(currentFolder)
    else if (sessionCreation.ensureAgentsConfigured()) sessionCreation.openProjectPicker(TEAM_MARKER)
  }, [currentFolder])

  return {
    config,
    creation,
    viewedPendingId: viewedPending ? viewedPendingId : null,
    // The session on screen, which keys act on: none while a pending tab is shown.
    shownSessionId: shownSessionOf(viewedPending ? viewedPendingId : null, activeSessionId),
    viewedPending,
    sessionsApi,
    activeSessionId,
    activeEntry,
    activeAgentType,
    currentFolder,
    status,
    agentReady,
    canSend,
    awaitingPermission,
    authRequired,
    enabledAgents,
    placeholder: placeholderOf(agentReady, !!activeSessionId, init),
    initFailed: sessionsApi.currentInitState === 'failed',
    personaLocked,
    area,
    tabsApi,
    banner,
    sidebarCollapsed,
    clearError: connection.clearError,
    switchTo,
    onClose,
    onConfirmClose,
    newChatThroughPicker,
    onQuickCreate,
    onQuickCreateWithAgent,
    onQuickCreateTeam,
  }
}

export type MainViewModel = ReturnType<typeof useMainViewModel>
