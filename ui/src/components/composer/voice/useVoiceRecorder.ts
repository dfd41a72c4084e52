import { useCallback, useEffect, useRef, useState } from 'react'

export type RecorderState = 'idle' | 'recording' | 'paused'

export interface VoiceRecorderOptions {
  onComplete: (base64Audio: string, mimeType: string) => void
  // Without a speech provider, start refuses with NO_SPEECH_PROVIDER.
  isSpeechConfigured?: boolean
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
export const NO_SPEECH_PROVIDER = 'NO_SPEECH_PROVIDER'
export const NO_MICROPHONE_FACILITY = 'Microphone access is not available in this environment.'
export const MICROPHONE_DENIED = 'Microphone access denied'
export const RECORDING_FAILED = 'Recording failed'
export const PREFERRED_MIME_TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4', 'audio/ogg;codecs=opus'] as const

export function pickMimeType(isSupported: ((type: string) => boolean) | undefined): string | undefined {
  if (typeof isSupported !== 'function') return undefined
  return PREFERRED_MIME_TYPES.find((t) => isSupported(t))
}

// A refused permission reads the same in every webview; other failures keep their own text.
export function microphoneErrorText(error: unknown): string {
  const isErrorObject = error instanceof Error || (typeof DOMException !== 'undefined' && error instanceof DOMException)
  if (!isErrorObject) return MICROPHONE_DENIED
  if (error.name === 'NotAllowedError' || error.name === 'SecurityError') return MICROPHONE_DENIED
  return error.message || MICROPHONE_DENIED
}

function log(event: string, details: Record<string, unknown> = {}) {
  console.info(`[voice] ${event}`, { ts: Date.now(), ...details })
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
  const startingRef = useRef(false)
  const generationRef = useRef(0)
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
    log('start called', { state: recorderRef.current?.state ?? 'none', hasStream: streamRef.current !== null })
    // A recording (or a start waiting for the microphone) is already under way.
    if (recorderRef.current || startingRef.current) return
    if (!optionsRef.current.isSpeechConfigured) {
      setError(NO_SPEECH_PROVIDER)
      return
    }
    setError(null)
    setDuration(0)
    chunksRef.current = []
    elapsedRef.current = 0
    if (typeof navigator === 'undefined' || !navigator.mediaDevices?.getUserMedia) {
      setError(NO_MICROPHONE_FACILITY)
      return
    }
    startingRef.current = true
    const generation = ++generationRef.current
    try {
      const stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
      })
      // Cancelled or unmounted while the microphone was being opened.
      if (generation !== generationRef.current) {
        stream.getTracks().forEach((t) => t.stop())
        return
      }
      streamRef.current = stream
      const track = stream.getAudioTracks?.()[0]
      if (track) {
        log('stream acquired', { trackId: track.id, label: track.label })
        track.onmute = () => log('track.onmute')
        track.onunmute = () => log('track.onunmute')
        track.onended = () => log('track.onended')
      }
      const mimeType = pickMimeType(typeof MediaRecorder === 'undefined' ? undefined : MediaRecorder.isTypeSupported?.bind(MediaRecorder))
      const recorder = mimeType ? new MediaRecorder(stream, { mimeType }) : new MediaRecorder(stream)
      recorderRef.current = recorder
      discardRef.current = false
      recorder.onstart = () => log('recorder.onstart')
      recorder.onpause = () => log('recorder.onpause')
      recorder.onresume = () => log('recorder.onresume')
      recorder.ondataavailable = (e) => {
        log('ondataavailable', { size: e.data?.size ?? 0 })
        if (e.data && e.data.size > 0) chunksRef.current.push(e.data)
      }
      recorder.onerror = (e) => {
        if (recorderRef.current !== recorder) return
        const message = (e as unknown as { error?: { message?: string } }).error?.message
        discardRef.current = true
        setError(message || RECORDING_FAILED)
        release()
        setState('idle')
      }
      recorder.onstop = () => {
        // A recorder that was cancelled or failed has been let go already.
        if (recorderRef.current !== recorder) return
        const discard = discardRef.current
        const chunks = chunksRef.current
        chunksRef.current = []
        const type = recorder.mimeType || mimeType || ''
        release()
        setState('idle')
        if (discard) return
        void new Blob(chunks, { type }).arrayBuffer().then((buf) => optionsRef.current.onComplete(toBase64(buf), type))
      }
      runningSinceRef.current = Date.now()
      recorder.start()
      log('recorder started', { mimeType: recorder.mimeType })
      setState('recording')
      armTimers()
    } catch (e) {
      if (generation !== generationRef.current) return
      setError(microphoneErrorText(e))
      release()
      setState('idle')
    } finally {
      if (generation === generationRef.current) startingRef.current = false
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
    // A start still waiting for the microphone closes it when it arrives.
    generationRef.current += 1
    startingRef.current = false
    discardRef.current = true
    chunksRef.current = []
    if (recorder && recorder.state !== 'inactive') {
      recorder.onstop = null
      recorder.ondataavailable = null
      recorder.stop()
    }
    release()
    elapsedRef.current = 0
    setDuration(0)
    setState('idle')
  }, [release])

  const clearError = useCallback(() => setError(null), [])

  useEffect(() => () => cancel(), [cancel])

  return { state, duration, maxDuration: MAX_RECORDING_SECONDS, error, start, pause, resume, stop, cancel, clearError }
}
