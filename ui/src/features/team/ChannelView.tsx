import { Columns2, PanelRight, Users } from 'lucide-react'
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../components/ui'
import { bridge, rpcChannels } from '../../lib/protocol'
import { useWindowWidth } from '../../lib/theme'
import { listEnabledAgents } from '../../lib/agents/agentTable'
import { useAppStore, useConfig, useSessionMeta, type AppState, type Attachment, type ChannelMember } from '../../store'
import { usePublishVoice, type ComposerHandle } from '../../components/composer'
import { RegionBoundary } from '../../components/RegionBoundary'
import { AddMemberDialog } from './AddMemberDialog'
import { ChannelApprovals } from './ChannelApprovals'
import { ChannelTimeline } from './ChannelTimeline'
import { clampWidth, useChannelLayout, useSidebarLayout } from './channelLayout'
import { MemberColumn } from './MemberColumn'
import { MemberList } from './MemberList'
import { TaskList } from './TaskList'
import { useChannel } from './useChannel'
import { useDraftSend } from './useDraftSend'
import { useSessionVoice } from './useSessionVoice'
import { useFileDrop } from '../chat'

const WIDE_PX = 48 * 16
const COLUMN_NOTICE =
  'flex h-full w-80 shrink-0 flex-col items-center justify-center gap-1 rounded-md border border-border p-3 text-center text-xs text-muted-foreground'

export interface ChannelViewProps {
  channelId: string
  title?: string
  input: string
  setInput: (text: string) => void
  attachments: Attachment[]
  setAttachments: (update: (list: Attachment[]) => Attachment[]) => void
}

export function ChannelView({ channelId, title, input, setInput, attachments, setAttachments }: ChannelViewProps) {
  const { t } = useTranslation()
  const { config } = useConfig()
  // The enabled agents of the configuration, offered when adding a member.
  const agents = useMemo(() => listEnabledAgents(config).map((a) => ({ ...a, name: a.name || a.id })), [config])
  const layout = useChannelLayout(channelId)
  const data = useChannel(channelId, layout.mentionsOnly)
  const sidebar = useSidebarLayout()
  const windowWidth = useWindowWidth()
  const wide = windowWidth >= WIDE_PX
  const [membersOpen, setMembersOpen] = useState(true)
  const [adding, setAdding] = useState(false)
  const [removing, setRemoving] = useState<ChannelMember | null>(null)
  const pendingScroll = useRef<string | null>(null)
  const rowRef = useRef<HTMLDivElement>(null)
  const composerRef = useRef<ComposerHandle>(null)
  const { members, closedMembers, channel, leadSessionId } = data
  const leadMeta = useSessionMeta(leadSessionId)
  const initFailed = leadMeta.initState === 'failed'
  const selectLeadCommands = useCallback((s: AppState) => (leadSessionId ? s.sessions.slashCommands[leadSessionId] : undefined), [leadSessionId])
  const slashCommands = useAppStore(selectLeadCommands)

  const [sectionFor, setSectionFor] = useState(channelId)
  if (sectionFor !== channelId) {
    setSectionFor(channelId)
    setMembersOpen(true)
  }

  const submit = useDraftSend(
    input,
    setInput,
    attachments,
    setAttachments,
    (text, files) => (initFailed ? Promise.resolve() : data.sendMessage(text, files.length > 0 ? files : undefined)),
    '[channel] sendMessage failed:',
  )
  const voice = useSessionVoice({
    sessionId: leadSessionId,
    input,
    setInput,
    attachments,
    setAttachments,
    canSendDirect: !initFailed && !!leadSessionId,
    send: submit,
    composer: composerRef,
  })
  // The window's voice shortcuts act on the team composer while the channel is shown.
  usePublishVoice(voice)
  // Files dropped on the window while the channel shows go into the team composer as paths.
  useFileDrop(
    true,
    () => input,
    setInput,
    () => composerRef.current?.focusInput(),
    '[channel] Failed to register drag/drop listener:',
  )

  const column = (slotId: string) => rowRef.current?.querySelector<HTMLElement>(`[data-member-slot="${CSS.escape(slotId)}"]`) ?? null
  const openOrFocus = useCallback(
    (slotId: string) => {
      const el = column(slotId)
      if (el) el.scrollIntoView({ behavior: 'smooth', block: 'nearest', inline: 'nearest' })
      else {
        pendingScroll.current = slotId
        layout.showMember(slotId)
      }
    },
    [layout],
  )
  // A column asked for is scrolled to once it is rendered, or forgotten.
  useEffect(() => {
    const slotId = pendingScroll.current
    pendingScroll.current = null
    if (slotId) column(slotId)?.scrollIntoView({ behavior: 'smooth', block: 'nearest', inline: 'nearest' })
  }, [layout.visibleMemberIds])

  const confirmRemove = () => {
    const member = removing
    setRemoving(null)
    if (!member) return
    bridge
      .invoke(rpcChannels.team.closeAgent, { channelId, agentName: member.agentName })
      .then(() => layout.hideMember(member.slotId))
      .catch((error: unknown) => console.error('[channel] closeAgent failed:', error))
  }

  const maxAgents = typeof channel?.maxAgents === 'number' ? channel.maxAgents : Infinity
  const atCapacity = channel !== null && members.length >= maxAgents
  const takenNames = useMemo(() => members.map((m) => String(m.agentName ?? '')), [members])
  const openColumns = [
    ...members.map((m) => ({ member: m, readOnly: false })),
    ...closedMembers.map((m) => ({ member: m, readOnly: m.removedAt !== null && m.removedAt !== undefined })),
  ].filter(({ member }) => layout.visibleMemberIds.includes(member.slotId))
  const count = members.length + closedMembers.length

  if (!channel) {
    return <div className="flex h-full items-center justify-center text-sm text-muted-foreground">{t('channel.loading')}</div>
  }

  return (
    <div data-testid="channel-view" className="flex h-full min-h-0 flex-col">
      <div className="flex items-center gap-2 border-b border-border px-3 py-2">
        <Users className="size-4 text-muted-foreground" />
        <div className="min-w-0 flex-1">
          <p className="truncate text-sm font-medium">{title || String(channel.name ?? '')}</p>
          <p className="truncate text-xs text-muted-foreground">{t('channel.headerSubtitle', { count, workspace: String(channel.workspace ?? '') })}</p>
        </div>
        <Button
          size="sm"
          variant="ghost"
          disabled={members.length === 0}
          aria-label={t('channel.showAllMembers')}
          title={t('channel.showAllMembers')}
          onClick={() => layout.showAllMembers(members.map((m) => m.slotId))}
        >
          <Columns2 className="size-4" />
        </Button>
        {wide ? (
          <Button
            size="sm"
            variant="ghost"
            aria-label={sidebar.collapsed ? t('channel.sidebar.expand') : t('channel.sidebar.collapse')}
            title={sidebar.collapsed ? t('channel.sidebar.expand') : t('channel.sidebar.collapse')}
            onClick={sidebar.toggle}
          >
            <PanelRight className="size-4" />
          </Button>
        ) : null}
      </div>
      <RegionBoundary region="channel-approvals" resetKey={channelId} className="border-b border-border p-2 text-center text-xs text-muted-foreground">
        <ChannelApprovals members={members} />
      </RegionBoundary>
      <div className="flex min-h-0 flex-1">
        <div ref={rowRef} className="flex min-w-0 flex-1 gap-2 overflow-x-auto p-2">
          <RegionBoundary region="channel-timeline" resetKey={`${channelId}:${layout.mentionsOnly ? 'mentions' : 'all'}`} className={COLUMN_NOTICE}>
            <ChannelTimeline
              key={`${channelId}:${layout.mentionsOnly ? 'mentions' : 'all'}`}
              channelName={title || String(channel.name ?? '')}
              messages={data.messages}
              hasMoreHistory={data.hasMoreHistory}
              loading={data.loading}
              loadingOlderHistory={data.loadingOlderHistory}
              historyError={data.historyError}
              loadOlder={data.loadOlder}
              onRetryHistory={data.retryHistory}
              input={input}
              setInput={setInput}
              attachments={attachments}
              setAttachments={setAttachments}
              onSubmit={submit}
              canSend={!initFailed}
              sessionId={leadSessionId}
              initState={leadMeta.initState}
              initError={leadMeta.initError}
              initErrorReason={leadMeta.initErrorReason}
              composerRef={composerRef}
              composerVoice={voice}
              slashCommands={slashCommands}
              width={layout.timelineWidth}
              setWidth={layout.setTimelineWidth}
              mentionsOnly={layout.mentionsOnly}
              onToggleMentionsOnly={layout.toggleMentionsOnly}
            />
          </RegionBoundary>
          {openColumns.map(({ member, readOnly }) => (
            <RegionBoundary
              key={member.slotId}
              region="member-column"
              className={COLUMN_NOTICE}
              onFailure={() => layout.forgetStoredMember(member.slotId)}
              onReload={() => layout.rememberMember(member.slotId)}
              actions={
                <button type="button" className="rounded-md border border-border px-2 py-0.5 hover:bg-accent" onClick={() => layout.hideMember(member.slotId)}>
                  {t('channel.members.minimize')}
                </button>
              }
            >
              <MemberColumn
                member={member}
                readOnly={readOnly}
                width={layout.memberWidth}
                setWidth={layout.setMemberWidth}
                onMinimize={() => layout.hideMember(member.slotId)}
              />
            </RegionBoundary>
          ))}
        </div>
        {wide && !sidebar.collapsed ? (
          <>
            <div
              role="separator"
              aria-orientation="vertical"
              aria-label="Resize members and tasks panel"
              className="w-1 shrink-0 cursor-col-resize hover:bg-primary/30"
              onMouseDown={(event) => {
                event.preventDefault()
                const startX = event.clientX
                const start = sidebar.width
                let width = start
                const move = (e: MouseEvent) => {
                  width = clampWidth(start - (e.clientX - startX), 200, 420)
                  sidebar.setWidth(width)
                }
                const up = () => {
                  window.removeEventListener('mousemove', move)
                  window.removeEventListener('mouseup', up)
                  sidebar.commitWidth(width)
                }
                window.addEventListener('mousemove', move)
                window.addEventListener('mouseup', up)
              }}
            />
            <aside className="flex shrink-0 flex-col gap-3 overflow-y-auto border-l border-border p-2" style={{ width: sidebar.width }}>
              <RegionBoundary region="channel-members" resetKey={channelId}>
                <section>
                  <button
                    type="button"
                    className="mb-1 w-full text-left text-xs font-medium"
                    aria-label={membersOpen ? t('channel.members.collapseSection') : t('channel.members.expandSection')}
                    onClick={() => setMembersOpen((o) => !o)}
                  >
                    {t('channel.members.heading', { count })}
                  </button>
                  {membersOpen ? (
                    <div className="max-h-[50vh] overflow-y-auto">
                      <MemberList
                        members={members}
                        closedMembers={closedMembers}
                        visibleMemberIds={layout.visibleMemberIds}
                        onOpenOrFocus={openOrFocus}
                        onClose={setRemoving}
                        onAdd={() => setAdding(true)}
                        atCapacity={atCapacity}
                      />
                    </div>
                  ) : null}
                </section>
                <section>
                  <p className="mb-1 text-[10px] font-medium uppercase tracking-wide text-muted-foreground">{t('channel.tasks.heading')}</p>
                  <TaskList tasks={data.tasks} />
                </section>
              </RegionBoundary>
            </aside>
          </>
        ) : null}
      </div>
      <AddMemberDialog open={adding} onOpenChange={setAdding} channelId={channelId} agents={agents} takenNames={takenNames} />
      <Dialog open={removing !== null} onOpenChange={(open) => !open && setRemoving(null)}>
        <DialogContent className="max-w-[28rem]">
          <DialogHeader>
            <DialogTitle>{t('channel.members.close')}</DialogTitle>
            <DialogDescription>{t('channel.members.closeConfirm', { name: String(removing?.agentName ?? '') })}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setRemoving(null)}>
              {t('channel.addMember.cancel')}
            </Button>
            <Button variant="destructive" onClick={confirmRemove}>
              {t('channel.members.close')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  )
}
