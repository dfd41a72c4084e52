// The in-page voice recorder on its own, with handles for the browser tests.
import { useEffect, useState } from 'react'
import { createRoot } from 'react-dom/client'
import { useVoiceRecorder, type VoiceRecorder } from '../../../ui/src/components/composer/voice/useVoiceRecorder'

interface Delivered {
  mimeType: string
  bytes: number
  head: string
}

const probe = {
  recorder: null as VoiceRecorder | null,
  delivered: [] as Delivered[],
  setConfigured: (_configured: boolean) => {},
}

function RecorderProbe() {
  const [configured, setConfigured] = useState(true)
  const recorder = useVoiceRecorder({
    isSpeechConfigured: configured,
    onComplete: (audio, mimeType) => {
      const raw = atob(audio)
      const head = [...raw.slice(0, 4)].map((c) => c.charCodeAt(0).toString(16).padStart(2, '0')).join('')
      probe.delivered.push({ mimeType, bytes: raw.length, head })
    },
  })
  useEffect(() => {
    probe.recorder = recorder
    probe.setConfigured = setConfigured
  })
  return (
    <div data-configured={String(configured)} data-recorder-state={recorder.state} data-duration={recorder.duration} data-error={recorder.error ?? ''}>
      {recorder.state} {recorder.duration}
    </div>
  )
}

;(window as unknown as Record<string, unknown>).__voiceTest = probe
createRoot(document.getElementById('root')!).render(<RecorderProbe />)
