import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import * as shell from './index'
import type { KovaboxGlobal } from './global'
import { AFTER_PACKING_MS, RELEASE_AFTER_MS } from './pageMemory'

type Handler = (payload: unknown) => void

function installFakeShell(answers: Record<string, unknown> = {}) {
  const listeners = new Map<string, Set<Handler>>()
  const calls: Array<[string, unknown]> = []
  const fake: KovaboxGlobal = {
    label: 'notch',
    platform: 'linux',
    crashReports: false,
    invoke: vi.fn(async (cmd: string, args?: object) => {
      calls.push([cmd, args])
      if (cmd === 'fail') throw 'boom text'
      return answers[cmd] ?? null
    }),
    listen: vi.fn(async (event: string, handler: Handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set())
      listeners.get(event)!.add(handler)
      return () => listeners.get(event)!.delete(handler)
    }),
  }
  window.__KOVABOX__ = fake
  const fire = (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload))
  const count = (event: string) => listeners.get(event)?.size ?? 0
  return { fake, calls, fire, count }
}

afterEach(() => {
  delete window.__KOVABOX__
})

describe('outside the desktop shell', () => {
  const cases: Array<[string, () => Promise<unknown>]> = [
    ['invoke', () => shell.invoke('plugin:app|name')],
    ['listen', () => shell.listen('x', () => {})],
    ['once', () => shell.once('x', () => {})],
    ['emit', () => shell.emit('x', 1)],
    ['window show', () => shell.getCurrentWindow().show()],
    ['openUrl', () => shell.openUrl('https://example.com')],
    ['revealItemInDir', () => shell.revealItemInDir('/tmp')],
    ['platform', () => shell.platform()],
    ['openDialog', () => shell.openDialog({ directory: true })],
    ['getCurrentDeepLinks', () => shell.getCurrentDeepLinks()],
    ['onOpenUrl', () => shell.onOpenUrl(() => {})],
    ['getAppVersion', () => shell.getAppVersion()],
  ]
  it.each(cases)('%s rejects with "not in the desktop shell"', async (_name, call) => {
    expect(shell.isDesktopShell()).toBe(false)
    await expect(call()).rejects.toThrow(new Error('not in the desktop shell'))
  })
})

describe('inside the desktop shell', () => {
  it('maps page calls to shell commands and arguments', async () => {
    const { calls } = installFakeShell({ 'plugin:dialog|open': ['/a', '/b'] })
    await shell.getCurrentWindow().hide()
    await shell.revealItemInDir('/x/y')
    await shell.openUrl('mailto:a@b.c')
    await shell.emit('notch:resize', { h: 3 })
    expect(await shell.openDialog({ multiple: true })).toEqual(['/a', '/b'])
    await shell.getCurrentDeepLinks()
    expect(calls).toEqual([
      ['plugin:window|hide', { label: 'notch' }],
      ['plugin:opener|reveal_item_in_dir', { paths: ['/x/y'] }],
      ['plugin:opener|open_url', { url: 'mailto:a@b.c' }],
      ['plugin:event|emit', { event: 'notch:resize', payload: { h: 3 } }],
      ['plugin:dialog|open', { options: { multiple: true } }],
      ['plugin:deep-link|get_current', undefined],
    ])
    expect(await shell.platform()).toBe('linux')
  })

  it('passes the shell error text through unchanged', async () => {
    installFakeShell()
    await expect(shell.invoke('fail')).rejects.toBe('boom text')
  })

  it.each(['file:///etc/passwd', 'javascript:alert(1)', 'smb://host/share', 'not a url'])('refuses to hand %s to the system handler', async (url) => {
    const { calls } = installFakeShell()
    await expect(shell.openUrl(url)).rejects.toThrow(/refused/)
    expect(calls).toEqual([])
  })

  it('wires listen and its unlisten function to the shell', async () => {
    const { fire, count } = installFakeShell()
    const seen: unknown[] = []
    const unlisten = await shell.listen('sidecar:error', (p) => seen.push(p))
    expect(count('sidecar:error')).toBe(1)
    fire('sidecar:error', { kind: 'crashed' })
    unlisten()
    fire('sidecar:error', { kind: 'late' })
    expect(seen).toEqual([{ kind: 'crashed' }])
    expect(count('sidecar:error')).toBe(0)
  })

  it('once delivers a single event and removes its listener', async () => {
    const { fire, count } = installFakeShell()
    const seen: unknown[] = []
    await shell.once('update:progress', (p) => seen.push(p))
    fire('update:progress', 1)
    fire('update:progress', 2)
    expect(seen).toEqual([1])
    expect(count('update:progress')).toBe(0)
  })

  it('onOpenUrl hands over the deep-link list', async () => {
    const { fire } = installFakeShell()
    const seen: string[][] = []
    await shell.onOpenUrl((urls) => seen.push(urls))
    fire('deep-link://new-url', ['kova-pair://x'])
    expect(seen).toEqual([['kova-pair://x']])
  })
})

describe('releasePageMemorySoon', () => {
  // A fresh module each time: it remembers the last input and its pending release.
  let releasePageMemorySoon: () => void
  let onPageMemoryReleased: (fn: () => void) => () => void
  let beforePageMemoryRelease: (fn: () => boolean) => () => void
  beforeEach(async () => {
    vi.resetModules()
    ;({ releasePageMemorySoon, onPageMemoryReleased, beforePageMemoryRelease } = await import('./pageMemory'))
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('asks the shell once for sessions closed together, after the page has let go of them', async () => {
    vi.useFakeTimers()
    const { calls } = installFakeShell({ release_page_memory: { released: true, ms: 5 } })
    let warmedUp = 0
    const stop = onPageMemoryReleased(() => warmedUp++)
    releasePageMemorySoon()
    vi.advanceTimersByTime(RELEASE_AFTER_MS - 1)
    releasePageMemorySoon()
    vi.advanceTimersByTime(RELEASE_AFTER_MS - 1)
    expect(calls).toEqual([])
    vi.advanceTimersByTime(1)
    expect(calls).toEqual([['release_page_memory', undefined]])
    await vi.waitFor(() => expect(warmedUp).toBe(1))
    releasePageMemorySoon()
    vi.advanceTimersByTime(RELEASE_AFTER_MS)
    expect(calls).toHaveLength(2)
    stop()
  })

  it('waits for a pause in the user input', () => {
    vi.useFakeTimers()
    const { calls } = installFakeShell()
    releasePageMemorySoon()
    vi.advanceTimersByTime(RELEASE_AFTER_MS - 500)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }))
    vi.advanceTimersByTime(500)
    expect(calls).toEqual([])
    vi.advanceTimersByTime(RELEASE_AFTER_MS - 500 - 1)
    expect(calls).toEqual([])
    vi.advanceTimersByTime(1)
    expect(calls).toEqual([['release_page_memory', undefined]])
  })

  it('tells no one when the shell could not release', async () => {
    vi.useFakeTimers()
    const { calls } = installFakeShell({ release_page_memory: { released: false, ms: null } })
    let told = 0
    const stop = onPageMemoryReleased(() => told++)
    releasePageMemorySoon()
    vi.advanceTimersByTime(RELEASE_AFTER_MS)
    await vi.waitFor(() => expect(calls).toHaveLength(1))
    await Promise.resolve()
    expect(told).toBe(0)
    stop()
  })

  it('lets what was copied anew be used before the release, and a failing step stops nothing', () => {
    vi.useFakeTimers()
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { calls } = installFakeShell({ release_page_memory: { released: true, ms: 5 } })
    const packs: boolean[] = []
    // Copies made on the first call only: the next finds nothing left to copy.
    const stopPack = beforePageMemoryRelease(() => {
      packs.push(packs.length === 0)
      return packs.length === 1
    })
    const stopBroken = beforePageMemoryRelease(() => {
      throw new Error('broken')
    })
    releasePageMemorySoon()
    vi.advanceTimersByTime(RELEASE_AFTER_MS)
    expect(packs).toEqual([true])
    expect(calls).toEqual([])
    vi.advanceTimersByTime(AFTER_PACKING_MS - 1)
    expect(calls).toEqual([])
    vi.advanceTimersByTime(1)
    expect(packs).toEqual([true, false])
    expect(calls).toEqual([['release_page_memory', undefined]])
    expect(console.warn).toHaveBeenCalledWith('[shell] getting ready to release page memory failed:', expect.any(Error))
    stopPack()
    stopBroken()
  })

  it('does nothing outside the shell', () => {
    vi.useFakeTimers()
    releasePageMemorySoon()
    expect(vi.getTimerCount()).toBe(0)
  })
})
