import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, renderHook } from '@testing-library/react'
import { microphoneErrorText, pickMimeType, useVoiceRecorder } from './useVoiceRecorder'
import { WAIT_LIMIT_MS } from '../../../testing/waitLimit'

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
  start() {
    this.state = 'recording'
  }
  pause() {
    this.state = 'paused'
  }
  resume() {
    this.state = 'recording'
  }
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
    [
      'a denied permission',
      true,
      () => installMedia(vi.fn().mockRejectedValue(new DOMException('Permission denied', 'NotAllowedError'))),
      'Microphone access denied',
    ],
    [
      'no device',
      true,
      () => installMedia(vi.fn().mockRejectedValue(new DOMException('Requested device not found', 'NotFoundError'))),
      'Requested device not found',
    ],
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
    await vi.waitFor(() => expect(onComplete).toHaveBeenCalledWith(btoa('hi'), 'audio/webm'), { timeout: WAIT_LIMIT_MS })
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
    await vi.waitFor(() => expect(onComplete).toHaveBeenCalledTimes(1), { timeout: WAIT_LIMIT_MS })

    await act(() => hook.result.current.start())
    act(() => hook.result.current.cancel())
    expect(hook.result.current.state).toBe('idle')
    expect(hook.result.current.duration).toBe(0)
    await act(async () => vi.advanceTimersByTime(1_000))
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it.each([
    [['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4'], 'audio/webm;codecs=opus'],
    [['audio/mp4', 'audio/ogg;codecs=opus'], 'audio/mp4'],
    [['audio/ogg;codecs=opus'], 'audio/ogg;codecs=opus'],
    [['audio/wav'], undefined],
  ])('with %j supported the recorder asks for %s', (supported, expected) => {
    expect(pickMimeType((t) => supported.includes(t))).toBe(expected)
    expect(pickMimeType(undefined)).toBeUndefined()
  })

  it.each([
    [new Error(''), 'Microphone access denied'],
    [new DOMException('blocked', 'SecurityError'), 'Microphone access denied'],
    [new DOMException('Could not start audio source', 'NotReadableError'), 'Could not start audio source'],
    ['text', 'Microphone access denied'],
  ])('a microphone failure %o reads %s', (error, text) => {
    expect(microphoneErrorText(error)).toBe(text)
  })

  it('an empty recording delivers empty Base64 text; 1.9 s shows as 1', async () => {
    installMedia()
    const { hook, onComplete } = setup()
    await act(() => hook.result.current.start())
    const recorder = FakeRecorder.last!
    recorder.stop = function stop(this: FakeRecorder) {
      this.state = 'inactive'
      this.ondataavailable?.({ data: new Blob([], { type: this.mimeType }) })
      this.onstop?.()
    }
    await act(async () => vi.advanceTimersByTime(1_900))
    expect(hook.result.current.duration).toBe(1)
    await act(async () => hook.result.current.stop())
    await vi.waitFor(() => expect(onComplete).toHaveBeenCalledWith('', 'audio/webm'), { timeout: WAIT_LIMIT_MS })
  })

  it('a cancel while the microphone opens closes it, and a late stop event of a cancelled recorder leaves the next one alone', async () => {
    let open: (stream: unknown) => void = () => {}
    const first = { stop: vi.fn() }
    installMedia(
      vi.fn(
        () =>
          new Promise((resolve) => {
            open = resolve
          }),
      ),
    )
    const { hook, onComplete } = setup()
    let starting!: Promise<void>
    act(() => {
      starting = hook.result.current.start()
    })
    act(() => hook.result.current.cancel())
    await act(async () => {
      open({ getTracks: () => [first] })
      await starting
    })
    expect(first.stop).toHaveBeenCalled()
    expect(hook.result.current.state).toBe('idle')

    // A webview fires the stop event later: the cancelled recorder must not touch the new recording.
    installMedia()
    await act(() => hook.result.current.start())
    const cancelled = FakeRecorder.last!
    let lateStop: (() => void) | null = null
    cancelled.stop = function stop(this: FakeRecorder) {
      this.state = 'inactive'
      lateStop = this.onstop
    }
    act(() => hook.result.current.cancel())
    expect(lateStop).toBeNull()
    track.stop.mockClear()
    await act(() => hook.result.current.start())
    expect(hook.result.current.state).toBe('recording')
    cancelled.onstop?.()
    expect(hook.result.current.state).toBe('recording')
    expect(track.stop).not.toHaveBeenCalled()
    expect(onComplete).not.toHaveBeenCalled()
  })

  it('unmounting stops the recorder without delivering and closes the microphone', async () => {
    installMedia()
    const { hook, onComplete } = setup()
    await act(() => hook.result.current.start())
    hook.unmount()
    expect(track.stop).toHaveBeenCalled()
    await act(async () => vi.advanceTimersByTime(200_000))
    expect(onComplete).not.toHaveBeenCalled()
  })
})
