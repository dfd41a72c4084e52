import { Crown, Minus, User, UserX } from 'lucide-react'
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { bridge, rpcChannels } from '../../lib/protocol'
import {
  appStore,
  EMPTY_MESSAGES,
  respondToPermission,
  setAgentDefaultConfigOption,
  setSessionConfigOption,
  setSessionMode,
  setSessionModel,
  useAppStore,
  usePersonas,
  useSessionMeta,
  type AppState,
  type Attachment,
  type ChannelMember,
  type ChatMessage,
} from '../../store'
import { SessionControls, SessionStatusDot, useSessionStatus } from '../chat'
import { ChatComposer, type ComposerHandle } from '../../components/composer'
import { ChatMessageView, PermissionProvider, PermissionRequestPanel, SessionInitErrorBanner, usePermissions } from '../../components/messages'
import { selectFooterPermissions } from '../../components/messages/permissionModel'
import { ChannelColumn } from './ChannelColumn'
import { useMemberUsage } from './useMemberUsage'
import { isLead } from './teamRules'
import { useDraftSend } from './useDraftSend'
import { useSessionVoice } from './useSessionVoice'

export const MEMBER_HISTORY = 30

function personaItems(list: unknown[]): { id: string; name: string }[] {
  return list.filter(
    (p): p is { id: string; name: string } =>
      !!p && typeof p === 'object' && typeof (p as { id?: unknown }).id === 'string' && typeof (p as { name?: unknown }).name === 'string',
  )
}

// Composer toolbar of a member: persona (locked once the session holds a user message), modes, models, usage.
function MemberControls({ member, messages, processing }: { member: ChannelMember; messages: ChatMessage[]; processing: boolean }) {
  const sessionId = String(member.sessionId)
  const meta = useSessionMeta(sessionId)
  const { personas, refreshPersonas } = usePersonas()
  const agentType = typeof member.agentType === 'string' && member.agentType ? member.agentType : null
  const { usage, quota } = useMemberUsage(sessionId, agentType)
  const locked = messages.some((m) => m.role === 'user')
  const setPersona = (personaId: string | null) => {
    if (locked) return
    bridge
      .invoke(rpcChannels.session.setPersona, { sessionId, personaId })
      .catch((error: unknown) => console.error('[channel-member-column] setPersona failed:', error))
  }
  return (
    <SessionControls
      personas={personaItems(personas)}
      currentPersonaId={typeof member.personaId === 'string' ? member.personaId : null}
      personaLocked={locked}
      onChangePersona={setPersona}
      onRefreshPersonas={refreshPersonas}
      modes={meta.modes}
      configOptions={meta.configOptions}
      onSetMode={(id) => setSessionMode(sessionId, id)}
      onSetConfigOption={(id, value) => setSessionConfigOption(sessionId, id, value)}
      onSetDefaultConfigOption={agentType ? (id, value) => setAgentDefaultConfigOption(agentType, id, value) : undefined}
      models={meta.models}
      onSelectModel={(id) => setSessionModel(sessionId, id)}
      agentType={agentType ?? ''}
      currentUsage={usage}
      currentQuota={quota}
      isProcessing={processing}
    />
  )
}

const selectPermissions = (s: AppState) => s.permissions

// The member's requests, as the chat shows the active session's: inline at their tool call or
// plan, and above the composer when no shown message holds them.
function MemberFooterPermissions({ messages }: { messages: readonly ChatMessage[] }) {
  const { classified, respond } = usePermissions()
  const footer = useMemo(() => selectFooterPermissions(classified, messages), [classified, messages])
  return footer.length > 0 ? <PermissionRequestPanel permissions={footer} onRespond={respond} /> : null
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
  const selectMessages = useCallback((s: AppState) => s.messages[sessionId] ?? EMPTY_MESSAGES, [sessionId])
  const messages = useAppStore(selectMessages)
  const meta = useSessionMeta(sessionId)
  // The member's own session, as in its row of the members list.
  const status = useSessionStatus(sessionId)
  const selectProcessing = useCallback((s: AppState) => s.sessions.processingSessions.has(sessionId), [sessionId])
  const processing = useAppStore(selectProcessing)
  const selectCommands = useCallback((s: AppState) => s.sessions.slashCommands[sessionId], [sessionId])
  const slashCommands = useAppStore(selectCommands)
  const [loading, setLoading] = useState(() => (appStore.getState().messages[sessionId]?.length ?? 0) === 0)
  const [input, setInput] = useState('')
  const [attachments, setAttachmentList] = useState<Attachment[]>([])
  const setAttachments = useCallback((update: (list: Attachment[]) => Attachment[]) => setAttachmentList(update), [])
  const composer = useRef<ComposerHandle>(null)
  const initFailed = meta.initState === 'failed'
  const permissions = useAppStore(selectPermissions)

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
  const cancel = () => {
    bridge.invoke(rpcChannels.chat.cancel, { sessionId }).catch((error: unknown) => console.error('[channel-member-column] cancel failed:', error))
  }
  const voice = useSessionVoice({ sessionId, input, setInput, attachments, setAttachments, canSendDirect: !initFailed, send: submit, composer })

  const name = String(member.agentName ?? '')
  const statusLabel = t(`channel.members.status.${status}`, { defaultValue: status })
  const RoleIcon = isLead(member) ? Crown : readOnly ? UserX : User
  const shown = messages.slice(-MEMBER_HISTORY)
  const initText = meta.initErrorReason === 'lost_context' ? t('chat.lostContext.message') : meta.initError ? meta.initError : t('chat.sessionInitFailed')

  return (
    <PermissionProvider permissions={permissions} activeSessionId={sessionId} onRespond={respondToPermission}>
      <ChannelColumn width={width} setWidth={setWidth} bodyPadding="sm" clipOverflow={false} dataSlotId={member.slotId}>
        <ChannelColumn.Header>
          <div className="flex h-10 items-center gap-2 border-b border-border px-2 text-sm">
            <RoleIcon className={isLead(member) ? 'size-4 text-amber-500' : 'size-4'} />
            <div className="min-w-0 flex-1">
              <p className="truncate font-medium">{name}</p>
              <p className="truncate text-[10px] text-muted-foreground">
                {String(member.agentType ?? '')} · {readOnly ? t('channel.members.closed') : statusLabel}
              </p>
            </div>
            {readOnly ? null : (
              <span title={statusLabel} className="inline-flex shrink-0">
                <SessionStatusDot status={status} idleAppearance="shown" />
              </span>
            )}
            <button
              type="button"
              aria-label={t('channel.members.minimize')}
              title={t('channel.members.minimize')}
              className="rounded p-1 hover:bg-accent"
              onClick={onMinimize}
            >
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
            shown.map((m, i) => <ChatMessageView key={String(m.id ?? i)} message={m} />)
          )}
        </ChannelColumn.Body>
        {readOnly ? null : (
          <ChannelColumn.Composer>
            <MemberFooterPermissions messages={shown} />
            {initFailed ? <SessionInitErrorBanner sessionId={sessionId} error={meta.initError} errorReason={meta.initErrorReason} /> : null}
            <ChatComposer
              ref={composer}
              value={input}
              onChange={setInput}
              attachments={attachments}
              onAttachmentsChange={setAttachments}
              onSubmit={submit}
              onCancel={cancel}
              canSend={!initFailed}
              isProcessing={processing}
              placeholder={initFailed ? initText : t('channel.expanded.inputPlaceholder', { name })}
              slashCommands={slashCommands}
              voice={voice}
              toolbarSlot={<MemberControls member={member} messages={messages} processing={processing} />}
            />
          </ChannelColumn.Composer>
        )}
      </ChannelColumn>
    </PermissionProvider>
  )
}
