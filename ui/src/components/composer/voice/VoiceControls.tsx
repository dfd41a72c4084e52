import { ArrowUp, Check, Loader2, Mic, Pause, Pencil, Play, RotateCw, X, Zap } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { settingsDialogStore } from '../../../store'
import { Button, ProgressBar } from '../../ui'
import type { VoiceController } from './useVoiceTranscription'
import { formatDuration } from './voiceRules'

const NO_PROVIDER = 'NO_SPEECH_PROVIDER'

export function VoiceErrorRow({ voice, offerSetup }: { voice: VoiceController; offerSetup: boolean }) {
  const { t } = useTranslation()
  const error = voice.recorder.error || voice.error
  if (!error) return null
  const dismiss = () => {
    voice.recorder.clearError()
    voice.clearError()
  }
  const noProvider = voice.recorder.error === NO_PROVIDER
  return (
    <div role="alert" data-testid="voice-error" className="flex items-center gap-2 border-b border-border px-3 py-1.5 text-sm text-destructive">
      <span className="min-w-0 flex-1 truncate">{noProvider ? t('chat.voice.noProvider') : error}</span>
      {noProvider ? (
        offerSetup ? (
          <Button
            size="sm"
            variant="outline"
            onClick={() => {
              voice.recorder.clearError()
              settingsDialogStore.open('voice')
            }}
          >
            {t('chat.voice.setUp')}
          </Button>
        ) : null
      ) : (
        <Button
          size="sm"
          variant="outline"
          onClick={() => {
            voice.recorder.clearError()
            void voice.recorder.start()
          }}
        >
          <RotateCw className="mr-1 size-3.5" />
          {t('common.retry')}
        </Button>
      )}
      <button
        type="button"
        aria-label={t('chat.voice.dismiss')}
        title={t('chat.voice.dismiss')}
        className="cursor-pointer rounded p-0.5 hover:bg-muted"
        onClick={dismiss}
      >
        <X className="size-3.5" />
      </button>
    </div>
  )
}

export function VoiceModeToggle({ voice, disabled }: { voice: VoiceController; disabled?: boolean }) {
  const { t } = useTranslation()
  if (voice.recorder.error || voice.error) return null
  const direct = voice.speechSendMode === 'direct'
  const label = t(direct ? 'chat.directSendMode' : 'chat.editSendMode')
  return (
    <Button
      size="icon"
      variant="ghost"
      className="size-8"
      title={label}
      aria-label={label}
      disabled={disabled}
      onClick={() => voice.setSpeechSendMode(direct ? 'edit' : 'direct')}
    >
      {direct ? <Zap className="size-4" /> : <Pencil className="size-4" />}
    </Button>
  )
}

export function VoiceMicButton({ voice, disabled }: { voice: VoiceController; disabled?: boolean }) {
  const { t } = useTranslation()
  return (
    <Button
      size="icon"
      variant="ghost"
      className="size-8"
      title={t('chat.startVoiceInput')}
      aria-label={t('chat.startVoiceInput')}
      disabled={disabled}
      onClick={() => void voice.recorder.start()}
    >
      <Mic className="size-4" />
    </Button>
  )
}

export function VoiceRecordingPanel({ voice }: { voice: VoiceController }) {
  const { t } = useTranslation()
  const r = voice.recorder
  const running = r.state === 'recording'
  const direct = voice.speechSendMode === 'direct'
  const pct = Math.min(100, (r.duration / (r.maxDuration || 180)) * 100)
  return (
    <div data-testid="voice-recording" className="flex items-center gap-2 px-3 py-1.5 text-sm">
      <span className={`size-2 rounded-full bg-red-500 ${running ? 'animate-status-pulse' : ''}`} />
      {direct ? <span>{t('chat.voice.recording')}</span> : null}
      <span className="tabular-nums">{formatDuration(r.duration)}</span>
      <ProgressBar percent={pct} className="flex-1" fillClassName="bg-red-500" />
      <VoiceModeToggle voice={voice} />
      <Button
        size="icon"
        variant="ghost"
        className="size-8"
        title={t(running ? 'common.pause' : 'common.resume')}
        aria-label={t(running ? 'common.pause' : 'common.resume')}
        onClick={running ? r.pause : r.resume}
      >
        {running ? <Pause className="size-4" /> : <Play className="size-4" />}
      </Button>
      <Button size="icon" variant="ghost" className="size-8" title={t('common.cancel')} aria-label={t('common.cancel')} onClick={r.cancel}>
        <X className="size-4" />
      </Button>
      <Button
        size="icon"
        className="size-8"
        title={t(direct ? 'chat.voice.sendRecording' : 'chat.voice.completeRecording')}
        aria-label={t(direct ? 'chat.voice.sendRecording' : 'chat.voice.completeRecording')}
        onClick={r.stop}
      >
        {direct ? <ArrowUp className="size-4" /> : <Check className="size-4" />}
      </Button>
    </div>
  )
}

export function VoiceTranscribing() {
  const { t } = useTranslation()
  return (
    <div data-testid="voice-transcribing" className="flex items-center gap-2 px-3 py-3 text-sm text-muted-foreground">
      <Loader2 className="size-4 animate-spin" />
      {t('chat.voice.transcribing')}
    </div>
  )
}
