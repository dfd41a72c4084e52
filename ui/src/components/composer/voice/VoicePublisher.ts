import { createContext, useContext, useEffect, useRef } from 'react'
import type { VoiceController } from './useVoiceTranscription'

/** The main view's setter for the voice controller the window's shortcuts act on. */
export const ActiveVoiceContext = createContext<((voice: VoiceController | null) => void) | null>(null)

/**
 * Hands the controller to the main view when it is first shown and whenever its recorder state or
 * transcribing flag changes (the shortcuts read those), and nothing when it goes away.
 */
export function usePublishVoice(voice: VoiceController): void {
  const publish = useContext(ActiveVoiceContext)
  const latest = useRef(voice)
  useEffect(() => {
    latest.current = voice
  })
  const recorderState = voice.recorder.state
  const transcribing = voice.isTranscribing
  useEffect(() => {
    publish?.(latest.current)
  }, [publish, recorderState, transcribing])
  useEffect(() => () => publish?.(null), [publish])
}

export function VoicePublisher({ voice }: { voice: VoiceController }) {
  usePublishVoice(voice)
  return null
}
