import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useVoiceRecorder, type VoiceRecorder } from './useVoiceRecorder'
import { appendTranscript, transcriptionPlan, TRANSCRIBE_TIMEOUT_MS, type SpeechSendMode } from './voiceRules'
import { errorMessage } from '../../../lib/errorMessage'

export interface VoiceOptions {
  isConfigured: boolean
  getValue(): string
  setValue(text: string): void
  hasAttachments(): boolean
  transcribe(audio: string, mimeType: string, sendMode: SpeechSendMode): Promise<{ text?: unknown; sendMode?: unknown }>
  canSendDirect(): boolean
  onDirectResult?(text: string): void
  onEditResult?(): void
}

export interface VoiceController {
  recorder: VoiceRecorder
  isConfigured: boolean
  isTranscribing: boolean
  error: string | null
  clearError(): void
  speechSendMode: SpeechSendMode
  setSpeechSendMode(mode: SpeechSendMode): void
}

export function useVoiceTranscription(options: VoiceOptions): VoiceController {
  const { t } = useTranslation()
  const opts = useRef(options)
  useEffect(() => {
    opts.current = options
  })
  const [isTranscribing, setTranscribing] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [speechSendMode, setSpeechSendMode] = useState<SpeechSendMode>('direct')
  const modeRef = useRef(speechSendMode)
  useEffect(() => {
    modeRef.current = speechSendMode
  }, [speechSendMode])
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const attempt = useRef(0)
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current)
    },
    [],
  )

  const onComplete = useCallback(
    async (audio: string, mimeType: string) => {
      const o = opts.current
      const contentPresent = o.getValue().trim() !== '' || o.hasAttachments()
      const { combine, requested } = transcriptionPlan(modeRef.current, contentPresent, o.canSendDirect())
      const id = ++attempt.current
      let timedOut = false
      setTranscribing(true)
      setError(null)
      if (timer.current) clearTimeout(timer.current)
      timer.current = setTimeout(() => {
        timedOut = true
        if (attempt.current === id) {
          setError(t('chat.transcriptionTimeout'))
          setTranscribing(false)
        }
      }, TRANSCRIBE_TIMEOUT_MS)
      let edited = false
      try {
        const result = await o.transcribe(audio, mimeType, requested)
        if (timedOut || attempt.current !== id) return
        const text = typeof result?.text === 'string' ? result.text : ''
        const latest = opts.current
        if (combine && latest.canSendDirect() && latest.onDirectResult) latest.onDirectResult(text)
        else if (result?.sendMode !== 'direct') {
          latest.setValue(appendTranscript(latest.getValue(), text))
          edited = true
        }
      } catch (e) {
        if (timedOut || attempt.current !== id) return
        console.error('Transcription failed:', e)
        setError(errorMessage(e))
      } finally {
        if (attempt.current === id && timer.current) {
          clearTimeout(timer.current)
          timer.current = null
        }
        if (!timedOut && attempt.current === id) {
          setTranscribing(false)
          if (edited) requestAnimationFrame(() => opts.current.onEditResult?.())
        }
      }
    },
    [t],
  )

  const recorder = useVoiceRecorder({ onComplete, isSpeechConfigured: options.isConfigured })
  const clearError = useCallback(() => setError(null), [])
  return { recorder, isConfigured: options.isConfigured, isTranscribing, error, clearError, speechSendMode, setSpeechSendMode }
}
