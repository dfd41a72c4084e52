import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createNotchController } from './notchController'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

function setup() {
  const hide = vi.fn()
  const controller = createNotchController(hide)
  const state = () => controller.store.getState()
  return { hide, controller, state }
}

describe('final states', () => {
  it.each([
    ['voice_done', 'done', 1500],
    ['voice_cancelled', 'cancelled', 1500],
    ['voice_error', 'error', 3000],
  ])('%s holds %s for %s ms, then exits over 300 ms', (type, state, hold) => {
    const t = setup()
    t.controller.apply({ type })
    expect(t.state()).toMatchObject({ state, exiting: false })
    vi.advanceTimersByTime(hold - 1)
    expect(t.state().exiting).toBe(false)
    vi.advanceTimersByTime(1)
    expect(t.state()).toMatchObject({ state, exiting: true })
    vi.advanceTimersByTime(299)
    expect(t.hide).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(t.state()).toMatchObject({ state: 'idle', exiting: false })
    expect(t.hide).toHaveBeenCalledTimes(1)
  })

  it('transcribing stays until the next event', () => {
    const t = setup()
    t.controller.apply({ type: 'voice_transcribing' })
    vi.advanceTimersByTime(60_000)
    expect(t.state().state).toBe('transcribing')
    expect(t.hide).not.toHaveBeenCalled()
  })
})

describe('events during a wait', () => {
  it.each([
    ['the hold', 1000],
    ['the exit animation', 1600],
  ])('a new recording during %s keeps the window and starts from 0:00', (_, at) => {
    const t = setup()
    t.controller.apply({ type: 'voice_recording' })
    vi.advanceTimersByTime(5000)
    t.controller.apply({ type: 'voice_done' })
    vi.advanceTimersByTime(at)
    t.controller.apply({ type: 'voice_recording' })
    expect(t.state()).toMatchObject({ state: 'recording', elapsed: 0, exiting: false })
    vi.advanceTimersByTime(10_000)
    expect(t.hide).not.toHaveBeenCalled()
    expect(t.state().elapsed).toBe(10)
  })
})

describe('recording', () => {
  it('counts whole seconds and a repeated recording restarts the count', () => {
    const t = setup()
    t.controller.apply({ type: 'voice_recording' })
    vi.advanceTimersByTime(1199)
    expect(t.state().elapsed).toBe(1)
    vi.advanceTimersByTime(200_000)
    expect(t.state().elapsed).toBe(201)
    t.controller.apply({ type: 'voice_recording' })
    expect(t.state().elapsed).toBe(0)
    vi.advanceTimersByTime(400)
    expect(t.state().elapsed).toBe(0)
    expect(vi.getTimerCount()).toBe(1)
  })

  it('leaving it stops the tick', () => {
    const t = setup()
    t.controller.apply({ type: 'voice_recording' })
    t.controller.apply({ type: 'voice_transcribing' })
    expect(vi.getTimerCount()).toBe(0)
  })

  it('dispose stops every timer', () => {
    const t = setup()
    t.controller.apply({ type: 'voice_recording' })
    t.controller.apply({ type: 'voice_done' })
    t.controller.dispose()
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('payloads', () => {
  it.each([
    [{ type: 'voice_error', message: 'ws connect: refused' }, 'ws connect: refused'],
    [{ type: 'voice_error' }, 'Transcription failed'],
    [{ type: 'voice_error', message: '' }, 'Transcription failed'],
  ])('%j shows %s', (update, message) => {
    const t = setup()
    t.controller.apply(update)
    expect(t.state()).toMatchObject({ state: 'error', message, eventType: 'voice_error' })
  })

  it.each([[{ type: 'voice_unknown' }], [{ type: 'toString' }], [{}], [null]])('%j changes nothing', (update) => {
    const t = setup()
    t.controller.apply({ type: 'voice_transcribing' })
    t.controller.apply(update as never)
    expect(t.state().state).toBe('transcribing')
  })
})
