import { ChevronDown, Plus, Users, X } from 'lucide-react'
import { useEffect, useRef, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  IconButton,
  agentStatusDotClass,
  agentStatusLabelKey,
  mergeClassNames,
  TabCloseButton,
} from '../../../components/ui'
import { AgentBadge } from '../../../components/ui/AgentBadge'
import { optionLabel, type AgentOption } from '../../../lib/agents/agentTable'
import { ChannelStatusIcon, SessionStatusDot } from '../status/StatusMarks'
import { useTabStatus } from '../status/useSessionStatus'
import type { TabRecord } from '../tabs/tabRecords'

const drag = { WebkitAppRegion: 'drag' } as React.CSSProperties
const noDrag = { WebkitAppRegion: 'no-drag' } as React.CSSProperties

export function ChatTabButton({ tab, isActive, onSwitch, onClose }: { tab: TabRecord; isActive: boolean; onSwitch: () => void; onClose: () => void }) {
  const { t } = useTranslation()
  const status = useTabStatus(tab)
  return (
    <div
      role="tab"
      aria-selected={isActive}
      data-tab-id={tab.sessionId}
      data-status={status}
      tabIndex={0}
      onClick={onSwitch}
      onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && onSwitch()}
      className={mergeClassNames(
        'group flex h-7 shrink-0 cursor-pointer items-center gap-1.5 rounded-md px-2 text-sm',
        isActive ? 'bg-accent text-accent-foreground' : 'text-muted-foreground hover:bg-accent/50',
      )}
    >
      {tab.kind === 'channel' ? <ChannelStatusIcon status={status} label={t('sidebar.channelLabel')} /> : <SessionStatusDot status={status} />}
      <span className="max-w-[120px] truncate" title={tab.title}>
        {tab.title}
      </span>
      <TabCloseButton label={t('chat.tabs.closeTab')} onClose={onClose} />
    </div>
  )
}

interface Props {
  tabs: TabRecord[]
  activeTabId: string | null
  onSwitch: (id: string) => void
  onClose: (id: string) => void
  onQuickCreate: () => void
  quickCreateAgents: AgentOption[]
  onQuickCreateWithAgent: (agentType: string) => void
  onQuickCreateTeam?: () => void
  status: string
  error?: string
  statusMessage?: string
  onClearError: () => void
  trailing?: ReactNode
}

export function ChatTabBar(props: Props) {
  const { t } = useTranslation()
  const strip = useRef<HTMLDivElement>(null)
  useEffect(() => {
    if (!props.activeTabId || !strip.current) return
    const el = strip.current.querySelector(`[data-tab-id="${CSS.escape(props.activeTabId)}"]`)
    el?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest', inline: 'nearest' })
  }, [props.activeTabId])
  const split = props.quickCreateAgents.length > 1 || !!props.onQuickCreateTeam
  const label = props.status === 'installing' && props.statusMessage?.trim() ? props.statusMessage : t(agentStatusLabelKey(props.status))
  const plus = (
    <IconButton
      bare
      label={t('chat.newTabInProject')}
      onClick={props.onQuickCreate}
      className={mergeClassNames('flex h-7 cursor-pointer items-center px-1.5 hover:bg-accent', split ? 'rounded-l-md' : 'rounded-md')}
    >
      <Plus className="size-4" />
    </IconButton>
  )
  return (
    <div data-testid="chat-tab-bar" className="flex h-10 shrink-0 items-center gap-2 border-b border-border px-2" style={drag}>
      <div ref={strip} role="tablist" className="flex min-w-0 items-center gap-1 overflow-x-auto [scrollbar-width:none]" style={noDrag}>
        {props.tabs.map((tab) => (
          <ChatTabButton
            key={tab.sessionId}
            tab={tab}
            isActive={tab.sessionId === props.activeTabId}
            onSwitch={() => props.onSwitch(tab.sessionId)}
            onClose={() => props.onClose(tab.sessionId)}
          />
        ))}
      </div>
      <div className="flex shrink-0 items-center" style={noDrag}>
        {plus}
        {split ? (
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <IconButton bare label={t('chat.agentSelection.title')} className="flex h-7 cursor-pointer items-center rounded-r-md px-0.5 hover:bg-accent">
                <ChevronDown className="size-3.5" />
              </IconButton>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end" className="min-w-[200px]">
              {props.quickCreateAgents.map((agent) => (
                <DropdownMenuItem key={agent.id} onSelect={() => props.onQuickCreateWithAgent(agent.id)}>
                  <AgentBadge agent={agent} />
                  {optionLabel(agent)}
                </DropdownMenuItem>
              ))}
              {props.onQuickCreateTeam ? (
                <>
                  {props.quickCreateAgents.length > 0 ? <DropdownMenuSeparator /> : null}
                  <DropdownMenuItem onSelect={props.onQuickCreateTeam}>
                    <Users className="size-4" />
                    {t('chat.agentSelection.team')}
                  </DropdownMenuItem>
                </>
              ) : null}
            </DropdownMenuContent>
          </DropdownMenu>
        ) : null}
      </div>
      <div className="flex-1" />
      <div
        data-testid="agent-status"
        data-status={props.status}
        // The status keeps its words; the tabs scroll instead. Only an error text may be cut.
        className={mergeClassNames('flex items-center gap-1.5 text-xs text-muted-foreground', props.error ? 'min-w-0' : 'shrink-0 whitespace-nowrap')}
        style={noDrag}
      >
        <span className={mergeClassNames('size-2 shrink-0 rounded-full', agentStatusDotClass(props.status))} />
        {props.error ? (
          <>
            <span className="max-w-[200px] truncate text-destructive" title={props.error}>
              {props.error}
            </span>
            <button type="button" aria-label="Clear error" className="cursor-pointer rounded p-0.5 hover:bg-muted" onClick={props.onClearError}>
              <X className="size-3" />
            </button>
          </>
        ) : (
          <span>{label}</span>
        )}
      </div>
      {props.trailing ? (
        <div className="flex shrink-0 items-center gap-1" style={noDrag}>
          {props.trailing}
        </div>
      ) : null}
    </div>
  )
}
