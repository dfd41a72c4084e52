import { RotateCw } from 'lucide-react'
import { type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { appStore } from '../../../store'
import { Tooltip, TooltipContent, TooltipTrigger } from '../../../components/ui'
import { AgentSelectionView } from '../agentSelection/AgentSelectionView'
import { PendingOperationView } from '../creation/PendingOperationView'
import { sessionCreation } from '../creation/sessionCreationController'
import { ChatTabBar } from '../tabBar/ChatTabBar'
import { ProjectPicker } from '../tabBar/ProjectPicker'
import { CloseTabConfirmDialog } from '../tabs/CloseTabConfirmDialog'
import { AuthBanner, EmptyAgentsCard, TabsCorruptionNotice, WelcomeView } from './Banners'
import { useMainViewModel, type MainViewModel } from './useMainViewModel'

export interface MainChatViewSlots {
  // The chat of the active session (message list, composer); the main view decides when it shows.
  chat?: (model: MainViewModel) => ReactNode
  channel?: (model: MainViewModel) => ReactNode
  sidebar?: (model: MainViewModel) => ReactNode
  terminalPanel?: (model: MainViewModel) => ReactNode
  previewPanel?: (model: MainViewModel) => ReactNode
  workspacePanel?: (model: MainViewModel) => ReactNode
  tabBarTrailing?: (model: MainViewModel) => ReactNode
}

const dismissBanner = () => appStore.actions.dismissTabsCorruptionBanner()

export function MainChatView({ slots = {} }: { slots?: MainChatViewSlots }) {
  const { t } = useTranslation()
  const m = useMainViewModel()
  const pickerOpen = m.creation.picker.open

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
  } else if (m.area === 'channel') main = slots.channel?.(m) ?? null
  else if (m.area === 'welcome') main = <WelcomeView onNewChat={m.newChatThroughPicker} />
  else main = slots.chat?.(m) ?? null

  const reload = (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          aria-label={t('chat.reloadSession')}
          className="flex size-7 cursor-pointer items-center justify-center rounded-md hover:bg-accent"
          onClick={() => m.activeSessionId && appStore.actions.reloadSession(m.activeSessionId)}
        >
          <RotateCw className="size-4" />
        </button>
      </TooltipTrigger>
      <TooltipContent>{t('chat.reloadSession')}</TooltipContent>
    </Tooltip>
  )

  return (
    <div data-testid="main-chat-view" className="flex h-screen w-full overflow-hidden bg-background text-foreground">
      {slots.sidebar?.(m)}
      {pickerOpen ? (
        <ProjectPicker
          recentProjects={m.sessionsApi.recentProjects}
          onSelect={sessionCreation.chooseProject}
          onCancel={sessionCreation.cancelProjectPicker}
        />
      ) : null}
      <div className="flex min-w-[360px] flex-1 flex-col">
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
        {m.banner ? <TabsCorruptionNotice banner={m.banner} onDismiss={dismissBanner} /> : null}
        {m.authRequired ? <AuthBanner /> : null}
        <div className="flex min-h-0 flex-1 flex-col">{main}</div>
        {m.currentFolder ? slots.terminalPanel?.(m) : null}
        <CloseTabConfirmDialog
          open={m.tabsApi.pendingCloseSessionId !== null}
          onConfirm={m.onConfirmClose}
          onCancel={m.tabsApi.cancelClose}
        />
      </div>
      {slots.previewPanel?.(m)}
      {slots.workspacePanel?.(m)}
    </div>
  )
}

