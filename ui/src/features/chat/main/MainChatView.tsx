import { RotateCw } from 'lucide-react'
import { useCallback, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { appStore, deleteSession, renameSession, type Attachment } from '../../../store'
import { forgetShownSession, rememberShownSession } from './shownSessionMemory'
import { IconButton } from '../../../components/ui'
import { RegionBoundary } from '../../../components/RegionBoundary'
import { AgentSelectionView } from '../agentSelection/AgentSelectionView'
import { PendingOperationView } from '../creation/PendingOperationView'
import { sessionCreation } from '../creation/sessionCreationController'
import { ChatTabBar } from '../tabBar/ChatTabBar'
import { ProjectPicker } from '../tabBar/ProjectPicker'
import { CloseTabConfirmDialog } from '../tabs/CloseTabConfirmDialog'
import { Sidebar } from '../sidebar/Sidebar'
import { ChatPane } from './ChatPane'
import { MainShortcutBinder, useResolvedShortcuts } from './MainShortcutBinder'
import { useFileDrop } from './useFileDrop'
import { shortcutHint } from '../../../lib/shortcuts'
import type { ComposerHandle } from '../../../components/composer/ChatComposer'
import type { VoiceController } from '../../../components/composer/voice/useVoiceTranscription'
import { ActiveVoiceContext } from '../../../components/composer/voice/VoicePublisher'
import { ChatFooterNotices, ChatMessageArea, ChatPermissionProvider } from './ChatArea'
import { AuthBanner, EmptyAgentsCard, TabsCorruptionNotice, WelcomeView } from './Banners'
import { useMainViewModel, type MainViewModel } from './useMainViewModel'

export interface MainChatViewSlots {
  // Wraps everything right of the sidebar and the picker (the chat column and the panels): the
  // place for providers that follow the current folder.
  frame?: (model: MainViewModel, content: ReactNode) => ReactNode
  // The chat of the active session (message list, composer); the main view decides when it shows.
  chat?: (model: MainViewModel) => ReactNode
  // Drawn over the message list (a floating preview in a narrow window).
  previewOverlay?: (model: MainViewModel) => ReactNode
  channel?: (model: MainViewModel) => ReactNode
  sidebar?: (model: MainViewModel) => ReactNode
  terminalPanel?: (model: MainViewModel) => ReactNode
  previewPanel?: (model: MainViewModel) => ReactNode
  workspacePanel?: (model: MainViewModel) => ReactNode
  tabBarTrailing?: (model: MainViewModel) => ReactNode
}

// Where a failed part's notice goes: in a row (tab bar, terminal), in the chat's place, at a side.
const NOTICE_BASE = 'flex flex-col items-center justify-center gap-1 p-3 text-center text-xs text-muted-foreground'
const NOTICE_ROW = `${NOTICE_BASE} shrink-0 border-b border-border`
const NOTICE_FILL = `${NOTICE_BASE} h-full min-h-0 flex-1`
const NOTICE_SIDE = `${NOTICE_BASE} w-56 shrink-0 border-x border-border`

const dismissBanner = () => appStore.actions.dismissTabsCorruptionBanner()
const toggleSidebar = () => appStore.actions.toggleSidebar()
const deleteChannel = (channelId: string) =>
  bridge.invoke(rpcChannels.team.delete, { channelId }).catch((error) => console.error('Failed to delete channel:', error))
const newChatInFolder = (cwd: string) => sessionCreation.startNewChat(cwd)
const rememberChat = () => rememberShownSession(appStore.actions, appStore.getState().sessions.activeSessionId)

function useComposerDraft() {
  const [text, setText] = useState('')
  const [attachments, setAttachmentList] = useState<Attachment[]>([])
  const setAttachments = useCallback((update: (list: Attachment[]) => Attachment[]) => setAttachmentList(update), [])
  return { text, setText, attachments, setAttachments }
}

export function MainChatView({ slots = {} }: { slots?: MainChatViewSlots }) {
  const { t } = useTranslation()
  const m = useMainViewModel()
  const draft = useComposerDraft()
  const shortcuts = useResolvedShortcuts()
  const composerRef = useRef<ComposerHandle>(null)
  const [voice, setVoice] = useState<VoiceController | null>(null)
  const pickerOpen = m.creation.picker.open
  useFileDrop(
    m.area !== 'channel' && !m.viewedPendingId,
    () => draft.text,
    draft.setText,
    () => composerRef.current?.focusInput(),
  )

  const overlay = slots.previewOverlay ? (
    <RegionBoundary region="preview-pane" resetKey={m.currentFolder ?? ''} className={NOTICE_ROW}>
      {slots.previewOverlay(m)}
    </RegionBoundary>
  ) : null
  let main: ReactNode
  if (m.area === 'empty-agents') main = <EmptyAgentsCard />
  else if (m.area === 'pending-operation' && m.viewedPending?.operation) {
    main = (
      <PendingOperationView
        key={m.viewedPendingId}
        operation={m.viewedPending.operation}
        onRetryCreateSession={sessionCreation.onRetryCreateSession}
        onChooseAnotherAgent={sessionCreation.onChooseAnotherAgent}
        onBackToTeamSetup={sessionCreation.onBackToTeamSetup}
      />
    )
  } else if (m.area === 'agent-selection' && m.viewedPending) {
    main = (
      <AgentSelectionView
        key={m.viewedPendingId}
        cwd={m.viewedPending.cwd}
        agents={m.enabledAgents}
        initialMode={m.viewedPending.initialMode}
        onSelectAgent={sessionCreation.onSelectAgent}
        onCreateChannel={sessionCreation.onCreateChannel}
        onCancel={sessionCreation.cancelPending}
      />
    )
  } else if (m.area === 'channel')
    // A narrow window floats the preview over the channel too, or a file opened there stays unseen.
    main = (
      <>
        {slots.channel?.(m) ?? null}
        {overlay}
      </>
    )
  else if (m.area === 'welcome') main = <WelcomeView onNewChat={m.newChatThroughPicker} />
  else
    main = slots.chat ? (
      slots.chat(m)
    ) : (
      <ChatPermissionProvider>
        <ChatPane
          model={m}
          draft={draft}
          composerRef={composerRef}
          onVoice={setVoice}
          messageArea={<ChatMessageArea />}
          overlay={overlay}
          footerNotices={<ChatFooterNotices />}
        />
      </ChatPermissionProvider>
    )

  // Only a chat on screen has a session to reload.
  const reload =
    m.area === 'chat' && m.activeSessionId ? (
      <IconButton label={t('chat.reloadSession')} onClick={() => m.activeSessionId && appStore.actions.reloadSession(m.activeSessionId)}>
        <RotateCw className="size-4" />
      </IconButton>
    ) : null

  const column = (
    <>
      <MainShortcutBinder model={m} voice={voice} composer={composerRef} />
      <div className="flex min-w-[300px] flex-1 flex-col">
        <RegionBoundary region="tab-bar" className={NOTICE_ROW}>
          <ChatTabBar
            tabs={m.tabsApi.tabs}
            activeTabId={m.viewedPendingId ?? m.activeSessionId}
            onSwitch={m.switchTo}
            onClose={m.onClose}
            onQuickCreate={m.onQuickCreate}
            quickCreateAgents={m.enabledAgents}
            onQuickCreateWithAgent={m.onQuickCreateWithAgent}
            onQuickCreateTeam={m.onQuickCreateTeam}
            status={m.status.status}
            error={m.status.error}
            statusMessage={m.status.statusMessage}
            onClearError={m.clearError}
            trailing={
              <>
                {reload}
                {slots.tabBarTrailing?.(m)}
              </>
            }
          />
        </RegionBoundary>
        {m.banner ? <TabsCorruptionNotice banner={m.banner} onDismiss={dismissBanner} /> : null}
        {m.authRequired ? <AuthBanner /> : null}
        <div className="relative flex min-h-0 flex-1 flex-col">
          <RegionBoundary
            region="chat-pane"
            resetKey={`${m.area}:${m.viewedPendingId ?? m.activeSessionId ?? ''}`}
            onFailure={() => forgetShownSession(appStore.actions, m.area, m.activeSessionId)}
            onReload={rememberChat}
            className={NOTICE_FILL}
          >
            {main}
          </RegionBoundary>
        </div>
        {m.currentFolder && slots.terminalPanel ? (
          <RegionBoundary region="terminal-panel" resetKey={m.currentFolder} className={NOTICE_ROW}>
            {slots.terminalPanel(m)}
          </RegionBoundary>
        ) : null}
        <CloseTabConfirmDialog open={m.tabsApi.pendingCloseSessionId !== null} onConfirm={m.onConfirmClose} onCancel={m.tabsApi.cancelClose} />
      </div>
      {slots.previewPanel ? (
        <RegionBoundary region="preview-pane" resetKey={m.currentFolder ?? ''} className={NOTICE_SIDE}>
          {slots.previewPanel(m)}
        </RegionBoundary>
      ) : null}
      {slots.workspacePanel ? (
        <RegionBoundary region="workspace-panel" resetKey={m.currentFolder ?? ''} className={NOTICE_SIDE}>
          {slots.workspacePanel(m)}
        </RegionBoundary>
      ) : null}
    </>
  )

  return (
    <div data-testid="main-chat-view" className="flex h-screen w-full overflow-hidden bg-background text-foreground">
      <RegionBoundary region="sidebar" className={NOTICE_SIDE}>
        {slots.sidebar ? (
          slots.sidebar(m)
        ) : (
          <Sidebar
            sessions={m.sessionsApi.sessions}
            activeSessionId={m.activeSessionId}
            onNewChat={m.newChatThroughPicker}
            onSwitchSession={m.switchTo}
            onDeleteSession={deleteSession}
            onDeleteChannel={deleteChannel}
            onRenameSession={renameSession}
            onCreateSessionInWorkspace={newChatInFolder}
            onToggleCollapse={toggleSidebar}
            collapsed={m.sidebarCollapsed}
            toggleShortcutHint={shortcutHint('toggleSidebar', shortcuts)}
          />
        )}
      </RegionBoundary>
      {pickerOpen ? (
        <ProjectPicker recentProjects={m.sessionsApi.recentProjects} onSelect={sessionCreation.chooseProject} onCancel={sessionCreation.cancelProjectPicker} />
      ) : null}
      <ActiveVoiceContext.Provider value={setVoice}>{slots.frame ? slots.frame(m, column) : column}</ActiveVoiceContext.Provider>
    </div>
  )
}
