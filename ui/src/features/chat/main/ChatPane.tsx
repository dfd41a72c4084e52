import { useCallback, useEffect, useRef, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { bridge, rpcChannels } from '../../../lib/protocol'
import {
  appStore,
  setSessionConfigOption,
  setSessionMode,
  setSessionModel,
  setAgentDefaultConfigOption,
  useAppStore,
  type AppState,
  type Attachment,
} from '../../../store'
import { ChatComposer, type ComposerHandle } from '../../../components/composer/ChatComposer'
import { SessionControls } from '../controls/SessionControls'
import { RegionBoundary } from '../../../components/RegionBoundary'
import type { PersonaItem } from '../controls/Selectors'
import { useVoiceTranscription, type VoiceController } from '../../../components/composer/voice/useVoiceTranscription'
import { appendTranscript } from '../../../components/composer/voice/voiceRules'
import { cancelRequest, forceStopRequest, sendMessage } from '../../../store'
import type { MainViewModel } from './useMainViewModel'

export interface ComposerDraft {
  text: string
  setText: (text: string) => void
  attachments: Attachment[]
  setAttachments: (update: (list: Attachment[]) => Attachment[]) => void
}

const selectPersonas = (s: AppState) => s.personas.list
const selectProcessing = (s: AppState) => !!s.sessions.activeSessionId && s.sessions.processingSessions.has(s.sessions.activeSessionId)
const selectTimeout = (s: AppState) => !!s.sessions.activeSessionId && s.sessions.timeoutWarningSessions.has(s.sessions.activeSessionId)
const selectUsage = (s: AppState) => s.sessions.currentUsage
const QUOTA_AGENTS = new Set(['claude', 'codex'])

function personaItems(list: unknown[]): PersonaItem[] {
  return list.filter(
    (p): p is PersonaItem => !!p && typeof p === 'object' && typeof (p as PersonaItem).id === 'string' && typeof (p as PersonaItem).name === 'string',
  )
}

export function refreshPersonas() {
  bridge.invoke<unknown[]>(rpcChannels.personas.list).then(
    (list) => appStore.actions.updatePersonas(Array.isArray(list) ? list : []),
    (error) => console.warn('Failed to refresh personas:', error),
  )
}

function changePersona(model: MainViewModel, personaId: string | null) {
  if (!model.activeSessionId || model.personaLocked) return
  bridge
    .invoke(rpcChannels.session.setPersona, { sessionId: model.activeSessionId, personaId })
    .catch((error) => console.error('Failed to set persona:', error))
}

interface Props {
  model: MainViewModel
  draft: ComposerDraft
  messageArea?: ReactNode
  /** Floats over the message area; after the composer in the page, so Tab reaches the composer first. */
  overlay?: ReactNode
  footerNotices?: ReactNode
  onVoice?: (voice: VoiceController | null) => void
  composerRef?: React.RefObject<ComposerHandle | null>
}

export function ChatPane({ model, draft, messageArea, overlay, footerNotices, onVoice, composerRef }: Props) {
  const { t } = useTranslation()
  const personas = personaItems(useAppStore(selectPersonas))
  const isProcessing = useAppStore(selectProcessing)
  const timeoutWarning = useAppStore(selectTimeout)
  const usage = useAppStore(selectUsage)
  const quotaAgent = model.activeAgentType && QUOTA_AGENTS.has(model.activeAgentType) ? model.activeAgentType : null
  const selectQuota = useCallback((s: AppState) => (quotaAgent ? (s.quota.byBackend[quotaAgent] ?? null) : null), [quotaAgent])
  const quota = useAppStore(selectQuota)
  const localRef = useRef<ComposerHandle>(null)
  const composer = composerRef ?? localRef
  const latest = useRef({ model, draft })
  useEffect(() => {
    latest.current = { model, draft }
  })

  const submit = useCallback((text: string, attachments: Attachment[]) => {
    const { model: m } = latest.current
    if (!m.canSend || !m.activeSessionId) return
    sendMessage(text, attachments.length > 0 ? attachments : undefined)
  }, [])

  const speech = (model.config?.speech ?? null) as { provider?: unknown } | null
  const voice = useVoiceTranscription({
    isConfigured: !!speech?.provider,
    getValue: () => latest.current.draft.text,
    setValue: (text) => latest.current.draft.setText(text),
    hasAttachments: () => latest.current.draft.attachments.length > 0,
    transcribe: (audio, mimeType, sendMode) => {
      const sessionId = latest.current.model.activeSessionId
      const params: Record<string, unknown> = { audio, mimeType, sendMode }
      if (sessionId) params.sessionId = sessionId
      return bridge.invoke(rpcChannels.speech.transcribe, params)
    },
    canSendDirect: () => latest.current.model.canSend && !!latest.current.model.activeSessionId,
    onDirectResult: (text) => {
      const { draft: d, model: m } = latest.current
      if (!m.canSend || !m.activeSessionId) return
      sendMessage(appendTranscript(d.text, text), d.attachments.length > 0 ? d.attachments : undefined)
      d.setText('')
      d.setAttachments(() => [])
    },
    onEditResult: () => composer.current?.focusInput(),
  })
  const recorderState = voice.recorder.state
  const transcribing = voice.isTranscribing
  const voiceRef = useRef(voice)
  useEffect(() => {
    voiceRef.current = voice
  })
  useEffect(() => {
    onVoice?.(voiceRef.current)
  }, [onVoice, recorderState, transcribing])
  useEffect(() => () => onVoice?.(null), [onVoice])

  const placeholder = model.placeholder.text ?? t(model.placeholder.key)
  const sessions = model.sessionsApi
  const agentType = model.activeAgentType ?? (model.enabledAgents[0]?.id || 'claude')

  return (
    <div data-testid="chat-pane" className="grid min-h-0 flex-1 grid-cols-[minmax(0,1fr)] grid-rows-[minmax(0,1fr)_auto_auto]">
      <div className="relative col-start-1 row-start-1 flex min-h-0 flex-col">{messageArea}</div>
      {footerNotices}
      <RegionBoundary region="composer" resetKey={model.activeSessionId ?? ''}>
        <ChatComposer
          ref={composer}
          value={draft.text}
          onChange={draft.setText}
          attachments={draft.attachments}
          onAttachmentsChange={draft.setAttachments}
          onSubmit={submit}
          onCancel={cancelRequest}
          canSend={model.canSend}
          isProcessing={isProcessing}
          placeholder={placeholder}
          inputDisabled={!model.agentReady}
          slashCommands={sessions.currentSlashCommands}
          voice={voice}
          processingTimeout={
            timeoutWarning
              ? { onContinue: () => model.activeSessionId && appStore.actions.dismissTimeoutWarning(model.activeSessionId), onCancel: forceStopRequest }
              : undefined
          }
          toolbarSlot={
            <RegionBoundary region="composer-toolbar" resetKey={model.activeSessionId ?? ''} className="flex items-center gap-2 text-xs text-muted-foreground">
              <SessionControls
                personas={personas}
                currentPersonaId={typeof model.activeEntry?.personaId === 'string' ? model.activeEntry.personaId : null}
                personaLocked={model.personaLocked}
                onChangePersona={(id) => changePersona(latest.current.model, id)}
                onRefreshPersonas={refreshPersonas}
                modes={sessions.currentModes}
                configOptions={sessions.currentConfigOptions}
                onSetMode={(id) => model.activeSessionId && setSessionMode(model.activeSessionId, id)}
                onSetConfigOption={(id, value) => model.activeSessionId && setSessionConfigOption(model.activeSessionId, id, value)}
                onSetDefaultConfigOption={(id, value) => setAgentDefaultConfigOption(agentType, id, value)}
                models={sessions.currentModels}
                onSelectModel={(id) => model.activeSessionId && setSessionModel(model.activeSessionId, id)}
                agentType={agentType}
                currentUsage={usage}
                currentQuota={quota as never}
                isProcessing={isProcessing}
              />
            </RegionBoundary>
          }
        />
      </RegionBoundary>
      {/* Only what it holds takes the pointer: the message list under it stays live. */}
      {overlay ? <div className="pointer-events-none relative col-start-1 row-start-1 min-h-0 *:pointer-events-auto">{overlay}</div> : null}
    </div>
  )
}
