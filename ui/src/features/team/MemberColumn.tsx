import { Crown, Minus, User, UserX } from 'lucide-react'
import { useEffect, useState, useSyncExternalStore } from 'react'
import { useTranslation } from 'react-i18next'
import { bridge, rpcChannels } from '../../lib/protocol'
import { appStore, EMPTY_MESSAGES, type Attachment, type ChannelMember, type ChatMessage } from '../../store'
import { ChannelColumn } from './ChannelColumn'
import { SimpleComposer } from './SimpleComposer'
import { isLead } from './teamRules'
import { useDraftSend } from './useDraftSend'

export const MEMBER_HISTORY = 30

function textOf(message: ChatMessage): string {
  const content = (message as { content?: unknown }).content
  if (typeof content === 'string') return content
  if (!Array.isArray(content)) return ''
  return content
    .filter((b): b is { type: string; text: string } => !!b && typeof b === 'object' && (b as { type?: unknown }).type === 'text')
    .map((b) => b.text)
    .join('\n')
}

export interface MemberColumnProps {
  member: ChannelMember
  width: number
  setWidth: (width: number) => void
  onMinimize: () => void
  readOnly?: boolean
}

export function MemberColumn({ member, width, setWidth, onMinimize, readOnly = false }: MemberColumnProps) {
  const { t } = useTranslation()
  const sessionId = String(member.sessionId)
  const readMessages = () => appStore.getSnapshot().messages[sessionId] ?? EMPTY_MESSAGES
  const messages = useSyncExternalStore(appStore.subscribe, readMessages, readMessages)
  const readInit = () => appStore.getSnapshot().sessions.initStates[sessionId]
  const init = useSyncExternalStore(appStore.subscribe, readInit, readInit)
  const [loading, setLoading] = useState(() => (appStore.getSnapshot().messages[sessionId]?.length ?? 0) === 0)
  const [input, setInput] = useState('')
  const [attachments, setAttachments] = useState<Attachment[]>([])
  const initFailed = init?.state === 'failed'

  useEffect(() => {
    if (!loading) return
    let current = true
    bridge
      .invoke<{ messages?: ChatMessage[] }>(rpcChannels.session.history, { sessionId, limit: MEMBER_HISTORY })
      .then((page) => {
        if (current && Array.isArray(page?.messages)) appStore.actions.mergeHistoryIntoSession(sessionId, page.messages)
      })
      .catch((error: unknown) => console.warn(`[channel] history failed for ${sessionId}:`, error))
      .finally(() => current && setLoading(false))
    return () => {
      current = false
    }
    // Once per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  const submit = useDraftSend(
    input,
    setInput,
    attachments,
    setAttachments,
    (message, files) =>
      initFailed
        ? Promise.resolve()
        : bridge.invoke(rpcChannels.chat.send, { sessionId, message, ...(files.length ? { attachments: files } : {}) }).then(() => undefined),
    '[channel-member-column] send failed:',
  )

  const name = String(member.agentName ?? '')
  const RoleIcon = isLead(member) ? Crown : readOnly ? UserX : User
  const shown = messages.slice(-MEMBER_HISTORY)
  const initText =
    init?.errorReason === 'lost_context' ? t('chat.lostContext.message') : init?.error ? init.error : t('chat.sessionInitFailed')

  return (
    <ChannelColumn width={width} setWidth={setWidth} bodyPadding="sm" clipOverflow={false} dataSlotId={member.slotId}>
      <ChannelColumn.Header>
        <div className="flex h-10 items-center gap-2 border-b border-border px-2 text-sm">
          <RoleIcon className={isLead(member) ? 'size-4 text-amber-500' : 'size-4'} />
          <div className="min-w-0 flex-1">
            <p className="truncate font-medium">{name}</p>
            <p className="truncate text-[10px] text-muted-foreground">
              {String(member.agentType ?? '')} · {readOnly ? t('channel.members.closed') : t('channel.members.status.idle')}
            </p>
          </div>
          <button type="button" aria-label={t('channel.members.minimize')} title={t('channel.members.minimize')} className="rounded p-1 hover:bg-accent" onClick={onMinimize}>
            <Minus className="size-3.5" />
          </button>
        </div>
      </ChannelColumn.Header>
      <ChannelColumn.Body>
        {loading ? (
          <p className="py-2 text-center text-muted-foreground">…</p>
        ) : shown.length === 0 ? (
          <p className="py-2 text-center text-xs text-muted-foreground">{t('channel.expanded.noActivity')}</p>
        ) : (
          shown.map((m, i) => (
            <div key={String(m.id ?? i)} data-selection-open="" className="my-1 whitespace-pre-wrap rounded bg-muted/50 px-2 py-1 text-xs">
              {textOf(m)}
            </div>
          ))
        )}
      </ChannelColumn.Body>
      {readOnly ? null : (
        <ChannelColumn.Composer>
          {initFailed ? <div className="px-2 py-1 text-xs text-red-600">{initText}</div> : null}
          <SimpleComposer
            value={input}
            onChange={setInput}
            onSubmit={submit}
            disabled={initFailed}
            placeholder={initFailed ? initText : t('channel.expanded.inputPlaceholder', { name })}
          />
        </ChannelColumn.Composer>
      )}
    </ChannelColumn>
  )
}
