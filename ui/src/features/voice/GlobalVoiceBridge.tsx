import { useEffect, useRef, useState, useSyncExternalStore } from 'react'
import { getTransportMode, onTransportModeChange } from '../../lib/transport'
import { invoke, isDesktopShell } from '../../shell'
import { useConfig } from '../../store/useConfig'

interface SpeechConfig {
  globalVoiceEnabled?: unknown
  globalVoiceHotkey?: unknown
  globalVoiceMode?: unknown
}

function call(cmd: string, args?: Record<string, unknown>): void {
  invoke(cmd, args).catch((error: unknown) => console.warn('[global-voice]', cmd, 'failed:', error))
}

const NO_SPEECH: SpeechConfig = Object.freeze({})

// Keeps the shell's native voice path in step with the speech settings; draws nothing.
export function GlobalVoiceBridge() {
  const { config } = useConfig()
  // Dictation runs on this desktop: with a remote sidecar in use it keeps the local settings.
  const transportMode = useSyncExternalStore(onTransportModeChange, getTransportMode)
  const [localSpeech, setLocalSpeech] = useState<SpeechConfig>(NO_SPEECH)
  const current = transportMode === 'local' && config ? ((config.speech ?? NO_SPEECH) as SpeechConfig) : null
  if (current && current !== localSpeech) setLocalSpeech(current)
  // No configuration yet (or just reset by a backend switch): keep what was last known.
  const speech = current ?? localSpeech
  const enabled = speech.globalVoiceEnabled === true
  const shortcut = typeof speech.globalVoiceHotkey === 'string' && speech.globalVoiceHotkey ? speech.globalVoiceHotkey : 'alt+shift+v'
  const mode = typeof speech.globalVoiceMode === 'string' && speech.globalVoiceMode ? speech.globalVoiceMode : 'toggle'
  const started = useRef<{ shortcut: string; mode: string } | null>(null)

  useEffect(() => {
    if (!isDesktopShell()) return
    const running = started.current
    if (!enabled) {
      if (running) {
        started.current = null
        call('shutdown_native_voice')
      }
      return
    }
    if (!running) {
      started.current = { shortcut, mode }
      call('init_native_voice', { shortcut, mode })
      return
    }
    if (running.shortcut !== shortcut) call('update_voice_hotkey', { shortcut })
    if (running.mode !== mode) call('update_voice_mode', { mode })
    started.current = { shortcut, mode }
  }, [enabled, shortcut, mode])

  useEffect(
    () => () => {
      if (started.current && isDesktopShell()) call('shutdown_native_voice')
      started.current = null
    },
    [],
  )

  return null
}
