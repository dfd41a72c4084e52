import { act, cleanup, render } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import NotchApp, { type NotchPageApi } from './NotchApp'
import { DEFAULT_GEOMETRY, type NotchGeometry } from './layout'

// jsdom lays nothing out: give the bar's children widths the test controls.
let labelWidth: (text: string) => number
const FIXED: Record<string, number> = { 'notch-indicator': 11, 'notch-track': 36 }

function fakeApi(geometry: NotchGeometry | null | Error = DEFAULT_GEOMETRY) {
  const handlers = new Set<(payload: unknown) => void>()
  const calls: Array<[string, unknown]> = []
  const api: NotchPageApi = {
    listen: vi.fn(async (_event: string, handler: (payload: unknown) => void) => {
      handlers.add(handler)
      return () => handlers.delete(handler)
    }),
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args])
      if (cmd === 'get_notch_geometry') {
        if (geometry instanceof Error) throw 'no geometry here'
        return geometry
      }
      return null
    }),
    hideWindow: vi.fn(async () => {}),
  }
  const fire = (payload: unknown) => act(() => handlers.forEach((h) => h(payload)))
  const resizes = () => calls.filter(([cmd]) => cmd === 'resize_notch_window').map(([, args]) => (args as { width: number }).width)
  return { api, fire, resizes, handlers }
}

async function mount(api: NotchPageApi) {
  const view = render(<NotchApp api={api} />)
  await act(async () => {})
  return view
}

const cssVar = (name: string) => document.documentElement.style.getPropertyValue(name)
const bar = () => document.querySelector('.notch-bar')

beforeEach(() => {
  vi.useFakeTimers()
  labelWidth = (text) => text.length * 7
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const fixed = Object.entries(FIXED).find(([cls]) => this.classList.contains(cls))
    const width = fixed ? fixed[1] : labelWidth(this.textContent ?? '')
    return { width, height: 12, top: 0, left: 0, right: width, bottom: 12, x: 0, y: 0, toJSON: () => ({}) }
  })
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  cleanup()
  localStorage.clear()
  document.documentElement.removeAttribute('style')
  vi.useRealTimers()
})

describe('a dictation on a screen without a notch', () => {
  it('runs through recording, transcribing and done, then hides its window', async () => {
    const t = fakeApi()
    await mount(t.api)
    expect(bar()).toBeNull()

    t.fire({ type: 'voice_recording', elapsed: 0 })
    expect(bar()?.className).toBe('notch-bar notch-bar--single notch-bar--voice_recording')
    act(() => vi.advanceTimersByTime(75_000))
    expect(document.querySelector('.notch-timer')?.textContent).toBe('1:15')
    expect(document.querySelector('.notch-label')?.textContent).toBe('Recording')
    expect((document.querySelector('.notch-track-fill') as HTMLElement).style.width).toBe(`${(75 / 180) * 100}%`)

    t.fire({ type: 'voice_transcribing' })
    expect(document.querySelector('.notch-label')?.textContent).toBe('Transcribing...')
    expect(document.querySelector('.notch-timer')).toBeNull()

    t.fire({ type: 'voice_done' })
    act(() => vi.advanceTimersByTime(1500))
    expect(bar()?.classList.contains('exiting')).toBe(true)
    expect(t.api.hideWindow).not.toHaveBeenCalled()
    act(() => vi.advanceTimersByTime(300))
    expect(bar()).toBeNull()
    expect(t.api.hideWindow).toHaveBeenCalledTimes(1)
    expect(console.info).toHaveBeenCalledWith('[notch]', 'voice_done')
  })

  it('asks for 120 px for short content and resizes only on steps of 2 px or more', async () => {
    const t = fakeApi()
    await mount(t.api)
    t.fire({ type: 'voice_done' })
    expect(t.resizes()).toEqual([120])

    labelWidth = () => 100
    t.fire({ type: 'voice_error', message: 'first' })
    // 11 + 100 + 8 + 28
    expect(t.resizes()).toEqual([120, 147])
    labelWidth = () => 100.9
    t.fire({ type: 'voice_error', message: 'second' })
    expect(t.resizes()).toEqual([120, 147])
    labelWidth = () => 101.5
    t.fire({ type: 'voice_error', message: 'third' })
    expect(t.resizes()).toEqual([120, 147, 149])
  })

  it('asks for the full width while the bar is still scaled by its entry animation', async () => {
    // The browser reports boxes as the animation scales them, and the scale in the computed style.
    const scale = 0.92
    const measure = HTMLElement.prototype.getBoundingClientRect
    vi.mocked(measure).mockImplementation(function (this: HTMLElement) {
      const fixed = Object.entries(FIXED).find(([cls]) => this.classList.contains(cls))
      const width = (fixed ? fixed[1] : labelWidth(this.textContent ?? '')) * scale
      return { width, height: 12, top: 0, left: 0, right: width, bottom: 12, x: 0, y: 0, toJSON: () => ({}) }
    })
    const real = window.getComputedStyle.bind(window)
    vi.spyOn(window, 'getComputedStyle').mockImplementation((el, pseudo) => {
      const style = real(el, pseudo)
      if (!el.classList.contains('notch-bar')) return style
      return new Proxy(style, {
        get: (target, key) => (key === 'transform' ? `matrix(${scale}, 0, 0, ${scale}, 0, -12)` : Reflect.get(target, key)),
      })
    })
    const t = fakeApi()
    await mount(t.api)
    labelWidth = () => 250
    t.fire({ type: 'voice_error', message: 'a long error' })
    // 11 + 250 + 8 + 28, not the scaled 11 * 0.92 + 250 * 0.92 + 8 + 28
    expect(t.resizes()).toEqual([297])
  })

  it('shows an error as sent, or "Transcription failed" without a message, in any language', async () => {
    localStorage.setItem('kova-language', 'zh-CN')
    const t = fakeApi()
    await mount(t.api)
    t.fire({ type: 'voice_error', message: 'ws connect: refused' })
    expect(document.querySelector('.notch-label')?.textContent).toBe('ws connect: refused')
    t.fire({ type: 'voice_error' })
    expect(document.querySelector('.notch-label')?.textContent).toBe('Transcription failed')
    t.fire({ type: 'voice_cancelled' })
    expect(document.querySelector('.notch-label')?.textContent).toBe('已取消')
    act(() => vi.advanceTimersByTime(1499))
    t.fire({ type: 'voice_recording' })
    act(() => vi.advanceTimersByTime(5000))
    expect(document.querySelector('.notch-label')?.textContent).toBe('录音中')
    expect(t.api.hideWindow).not.toHaveBeenCalled()
  })
})

describe('geometry', () => {
  it('lays out two rows under a physical notch, at least the notch and both wings wide', async () => {
    const t = fakeApi({ ...DEFAULT_GEOMETRY, has_physical_notch: true, notch_width: 160, notch_height: 38 })
    await mount(t.api)
    expect(cssVar('--notch-width')).toBe('160px')
    expect(cssVar('--notch-height')).toBe('38px')
    t.fire({ type: 'voice_done' })
    expect(bar()?.className).toBe('notch-bar notch-bar--two-row notch-bar--voice_done')
    expect(document.querySelector('.notch-wing--left .notch-icon--done')).not.toBeNull()
    expect(t.resizes()).toEqual([232])
    expect(cssVar('--balance-width')).toBe('36px')

    labelWidth = () => 250
    t.fire({ type: 'voice_error', message: 'long' })
    expect(t.resizes()).toEqual([232, 278])
    expect(cssVar('--balance-width')).toBe('59px')
  })

  it.each([
    ['a failed request', new Error(), true],
    ['a null answer', null, false],
  ])('%s leaves the defaults in force', async (_, answer, logged) => {
    const t = fakeApi(answer)
    await mount(t.api)
    expect(cssVar('--notch-width')).toBe('140px')
    expect(cssVar('--notch-height')).toBe('32px')
    if (logged) expect(console.warn).toHaveBeenCalledWith('[notch] get_notch_geometry failed:', 'no geometry here')
    t.fire({ type: 'voice_done' })
    expect(bar()?.classList.contains('notch-bar--single')).toBe(true)
  })
})

it('removes its listener and stops its timers on unload', async () => {
  const t = fakeApi()
  const view = await mount(t.api)
  t.fire({ type: 'voice_recording' })
  view.unmount()
  expect(t.handlers.size).toBe(0)
  expect(vi.getTimerCount()).toBe(0)
})
