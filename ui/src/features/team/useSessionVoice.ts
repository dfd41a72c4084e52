import { useEffect, useRef, type RefObject } from 'react'
import { bridge, rpcChannels } from '../../lib/protocol'
import { useConfig, type Attachment } from '../../store'
import { appendTranscript, useVoiceTranscription, type ComposerHandle, type Transcript, type VoiceController } from '../../components/composer'

export interface SessionVoiceOptions {
  // The session the speech is transcribed for (the lead's for the timeline, the member's for a column).
  sessionId: string | null
  input: string
  setInput: (text: string) => void
  attachments: Attachment[]
  setAttachments: (update: (list: Attachment[]) => Attachment[]) => void
  canSendDirect: boolean
  // Sends like the composer's submit.
  send: (text: string, attachments: Attachment[]) => void
  composer: RefObject<ComposerHandle | null>
}

// Voice input of a channel composer: a direct result is sent at once, an edit result goes into the text.
export function useSessionVoice(options: SessionVoiceOptions): VoiceController {
  const { config } = useConfig()
  const speech = (config as { speech?: { provider?: unknown } } | null)?.speech ?? null
  const latest = useRef(options)
  useEffect(() => {
    latest.current = options
  })
  return useVoiceTranscription({
    isConfigured: !!speech?.provider,
    getValue: () => latest.current.input,
    setValue: (text) => latest.current.setInput(text),
    hasAttachments: () => latest.current.attachments.length > 0,
    transcribe: (audio, mimeType, sendMode) => {
      const sessionId = latest.current.sessionId
      return bridge.invoke<Transcript>(rpcChannels.speech.transcribe, { audio, mimeType, sendMode, ...(sessionId ? { sessionId } : {}) })
    },
    canSendDirect: () => latest.current.canSendDirect,
    onDirectResult: (text) => {
      const o = latest.current
      if (!o.canSendDirect) return
      o.send(appendTranscript(o.input, text), o.attachments)
      o.setInput('')
      o.setAttachments(() => [])
    },
    onEditResult: () => latest.current.composer.current?.focusInput(),
  })
}
