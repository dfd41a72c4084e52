import { useEffect, useRef, useState } from 'react'
import { useTransportMode } from '../../../lib/transport'
import { invoke, isDesktopShell } from '../../../shell'
import { useConfig } from '../../../store/useConfig'
import { NativeVoiceBridge, nativeVoiceSettings } from './nativeVoiceBridge'

const NO_SPEECH = Object.freeze({})

// Keeps the shell's native voice path in step with the speech settings; draws nothing.
export function GlobalVoiceBridge() {
  const { config } = useConfig()
  // Global voice is desktop-local: off while a remote sidecar is in use (the voice tab says it is
  // unavailable then), and back with the local settings when the page returns to this desktop.
  const local = useTransportMode() === 'local'
  const [localSpeech, setLocalSpeech] = useState<unknown>(NO_SPEECH)
  const current = local && config ? (config.speech ?? NO_SPEECH) : null
  if (current && current !== localSpeech) setLocalSpeech(current)
  // No configuration yet (or just reset by a backend switch): keep what was last known.
  const settings = nativeVoiceSettings(current ?? localSpeech)
  const { shortcut, mode } = settings
  const enabled = local && settings.enabled
  const bridge = useRef<NativeVoiceBridge | null>(null)

  // Declared first, so the bridge exists when the effect below first runs.
  useEffect(() => {
    if (!isDesktopShell()) return
    const created = new NativeVoiceBridge({ invoke })
    bridge.current = created
    return () => {
      created.dispose()
      bridge.current = null
    }
  }, [])

  useEffect(() => {
    bridge.current?.apply({ enabled, shortcut, mode })
  }, [enabled, shortcut, mode])

  return null
}
