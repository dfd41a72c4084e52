import { useCallback, useEffect, useRef, useState } from 'react'

export type RecorderState = 'idle' | 'recording' | 'paused'

export interface VoiceRecorderOptions {
  onComplete: (base64Audio: string, mimeType: string) => void
  isSpeechConfigured: boolean
}

export interface VoiceRecorder {
  state: RecorderState
  duration: number
  maxDuration: number
  error: string | null
  start(): Promise<void>
  pause(): void
  resume(): void
  stop(): void
  cancel(): void
  clearError(): void
}

export const MAX_RECORDING_SECONDS = 180
const MIME_TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4', 'audio/ogg;codecs=opus']

function pickMimeType(): string | undefined {
  if (typeof MediaRecorder === 'undefined' || typeof MediaRecorder.isTypeSupported !== 'function') return undefined
  return MIME_TYPES.find((t) => MediaRecorder.isTypeSupported(t))
}

function toBase64(buffer: ArrayBuffer): string {
  const bytes = new Uint8Array(buffer)
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}

export function useVoiceRecorder(options: VoiceRecorderOptions): VoiceRecorder {
  const [state, setState] = useState<RecorderState>('idle')
  const [duration, setDuration] = useState(0)
  const [error, setError] = useState<string | null>(null)

  const optionsRef = useRef(options)
  useEffect(() => {
    optionsRef.current = options
  })
  const recorderRef = useRef<MediaRecorder | null>(null)
  const streamRef = useRef<MediaStream | null>(null)
  const chunksRef = useRef<Blob[]>([])
  const discardRef = useRef(false)
  // Recorded time before the current running stretch, and the start of that stretch.
  const elapsedRef = useRef(0)
  const runningSinceRef = useRef<number | null>(null)
  const tickRef = useRef<ReturnType<typeof setInterval> | null>(null)
  const stopTimerRef = useRef<ReturnType<typeof setTimeout> | null>(null)

  const recordedMs = () => elapsedRef.current + (runningSinceRef.current !== null ? Date.now() - runningSinceRef.current : 0)

  const clearTimers = () => {
    if (tickRef.current) clearInterval(tickRef.current)
    if (stopTimerRef.current) clearTimeout(stopTimerRef.current)
    tickRef.current = null
    stopTimerRef.current = null
  }

  const release = useCallback(() => {
    clearTimers()
    streamRef.current?.getTracks().forEach((t) => t.stop())
    streamRef.current = null
    recorderRef.current = null
    runningSinceRef.current = null
  }, [])

  const stop = useCallback(() => {
    const recorder = recorderRef.current
    if (!recorder || recorder.state === 'inactive') return
    discardRef.current = false
    recorder.stop()
  }, [])

  const armTimers = useCallback(() => {
    clearTimers()
    const left = MAX_RECORDING_SECONDS * 1000 - recordedMs()
    if (left <= 0) {
      stop()
      return
    }
    stopTimerRef.current = setTimeout(stop, left)
    tickRef.current = setInterval(() => setDuration(Math.floor(recordedMs() / 1000)), 200)
  }, [stop])

  const start = useCallback(async () => {
    if (recorderRef.current) return
    if (!optionsRef.current.isSpeechConfigured) {
      setError('NO_SPEECH_PROVIDER')
      return
    }
    setError(null)
    setDuration(0)
    if (typeof navigator === 'undefined' || !navigator.mediaDevices?.getUserMedia) {
      setError('Microphone access is not available in this environment.')
      return
    }
    try {
      const stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
      })
      streamRef.current = stream
      const mimeType = pickMimeType()
      const recorder = mimeType ? new MediaRecorder(stream, { mimeType }) : new MediaRecorder(stream)
      recorderRef.current = recorder
      chunksRef.current = []
      discardRef.current = false
      recorder.ondataavailable = (e) => {
        if (e.data && e.data.size > 0) chunksRef.current.push(e.data)
      }
      recorder.onerror = (e) => {
        const message = (e as unknown as { error?: { message?: string } }).error?.message
        setError(message || 'Recording failed')
        release()
        setState('idle')
      }
      recorder.onstop = () => {
        const discard = discardRef.current
        const chunks = chunksRef.current
        chunksRef.current = []
        const type = recorder.mimeType || mimeType || ''
        release()
        setState('idle')
        if (discard) return
        void new Blob(chunks, { type }).arrayBuffer().then((buf) => optionsRef.current.onComplete(toBase64(buf), type))
      }
      elapsedRef.current = 0
      runningSinceRef.current = Date.now()
      recorder.start()
      setState('recording')
      armTimers()
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : 'Microphone access denied')
      release()
      setState('idle')
    }
  }, [armTimers, release])

  const pause = useCallback(() => {
    const recorder = recorderRef.current
    if (!recorder || recorder.state !== 'recording') return
    recorder.pause()
    elapsedRef.current = recordedMs()
    runningSinceRef.current = null
    clearTimers()
    setState('paused')
  }, [])

  const resume = useCallback(() => {
    const recorder = recorderRef.current
    if (!recorder || recorder.state !== 'paused') return
    recorder.resume()
    runningSinceRef.current = Date.now()
    setState('recording')
    armTimers()
  }, [armTimers])

  const cancel = useCallback(() => {
    const recorder = recorderRef.current
    discardRef.current = true
    chunksRef.current = []
    if (recorder && recorder.state !== 'inactive') recorder.stop()
    release()
    elapsedRef.current = 0
    setDuration(0)
    setState('idle')
  }, [release])

  const clearError = useCallback(() => setError(null), [])

  useEffect(() => () => cancel(), [cancel])

  return { state, duration, maxDuration: MAX_RECORDING_SECONDS, error, start, pause, resume, stop, cancel, clearError }
}
