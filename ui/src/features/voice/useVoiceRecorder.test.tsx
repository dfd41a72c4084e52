import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, renderHook } from '@testing-library/react'
import { useVoiceRecorder } from './useVoiceRecorder'

class FakeRecorder {
  static supported = ['audio/webm']
  static isTypeSupported = (t: string) => FakeRecorder.supported.includes(t)
  static last: FakeRecorder | null = null
  state: 'inactive' | 'recording' | 'paused' = 'inactive'
  mimeType: string
  ondataavailable: ((e: { data: Blob }) => void) | null = null
  onstop: (() => void) | null = null
  onerror: ((e: unknown) => void) | null = null
  constructor(_stream: unknown, options?: { mimeType?: string }) {
    this.mimeType = options?.mimeType ?? ''
    FakeRecorder.last = this
  }
  start() { this.state = 'recording' }
  pause() { this.state = 'paused' }
  resume() { this.state = 'recording' }
  stop() {
    this.state = 'inactive'
    this.ondataavailable?.({ data: new Blob(['hi'], { type: this.mimeType }) })
    this.onstop?.()
  }
}

const track = { stop: vi.fn() }
function installMedia(getUserMedia = vi.fn().mockResolvedValue({ getTracks: () => [track] })) {
  Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true })
  return getUserMedia
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.stubGlobal('MediaRecorder', FakeRecorder)
  track.stop.mockClear()
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  Object.defineProperty(navigator, 'mediaDevices', { value: undefined, configurable: true })
})

function setup(isSpeechConfigured = true) {
  const onComplete = vi.fn()
  const hook = renderHook(() => useVoiceRecorder({ onComplete, isSpeechConfigured }))
  return { onComplete, hook }
}

describe('useVoiceRecorder', () => {
  it.each([
    ['no speech provider', false, () => installMedia(), 'NO_SPEECH_PROVIDER'],
    ['no media devices', true, () => {}, 'Microphone access is not available in this environment.'],
    ['a refusal with a message', true, () => installMedia(vi.fn().mockRejectedValue(new Error('Permission denied'))), 'Permission denied'],
    ['a refusal without a message', true, () => installMedia(vi.fn().mockRejectedValue({})), 'Microphone access denied'],
  ])('start with %s stays idle with its error', async (_name, configured, arrange, error) => {
    arrange()
    const { hook } = setup(configured)
    await act(() => hook.result.current.start())
    expect(hook.result.current.state).toBe('idle')
    expect(hook.result.current.error).toBe(error)
  })

  it('records with the raw microphone, and stop hands over Base64 audio with its type', async () => {
    const gum = installMedia()
    const { hook, onComplete } = setup()
    await act(() => hook.result.current.start())
    expect(gum).toHaveBeenCalledWith({ audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } })
    expect(hook.result.current.state).toBe('recording')
    await act(async () => vi.advanceTimersByTime(2_100))
    expect(hook.result.current.duration).toBe(2)
    await act(async () => hook.result.current.stop())
    await vi.waitFor(() => expect(onComplete).toHaveBeenCalledWith(btoa('hi'), 'audio/webm'))
    expect(hook.result.current.state).toBe('idle')
    expect(track.stop).toHaveBeenCalled()
  })

  it('cancel drops the recording; pauses do not count towards the 180 s limit', async () => {
    installMedia()
    const { hook, onComplete } = setup()
    await act(() => hook.result.current.start())
    await act(async () => vi.advanceTimersByTime(100_000))
    act(() => hook.result.current.pause())
    await act(async () => vi.advanceTimersByTime(500_000))
    expect(hook.result.current.state).toBe('paused')
    act(() => hook.result.current.resume())
    await act(async () => vi.advanceTimersByTime(79_000))
    expect(hook.result.current.state).toBe('recording')
    await act(async () => vi.advanceTimersByTime(1_000))
    expect(hook.result.current.state).toBe('idle')
    await vi.waitFor(() => expect(onComplete).toHaveBeenCalledTimes(1))

    await act(() => hook.result.current.start())
    act(() => hook.result.current.cancel())
    expect(hook.result.current.state).toBe('idle')
    expect(hook.result.current.duration).toBe(0)
    await act(async () => vi.advanceTimersByTime(1_000))
    expect(onComplete).toHaveBeenCalledTimes(1)
  })
})
