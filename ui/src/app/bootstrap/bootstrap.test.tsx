import { afterEach, describe, expect, it, vi } from 'vitest'
import { render, screen, fireEvent } from '@testing-library/react'
import html from '../../../index.html?raw'
import { showLoadFailure } from './showLoadFailure'
import { RootErrorBoundary, errorDetails } from './RootErrorBoundary'
import { flush } from '@sentry/browser'
import { initPageCrashReports } from '../../lib/telemetry'

function inlineScript(): string {
  const match = /<script>([\s\S]*?)<\/script>/.exec(html)
  if (!match) throw new Error('no inline script in index.html')
  return match[1]
}

function fakeMedia(dark: boolean) {
  const listeners: Array<() => void> = []
  const media = {
    matches: dark,
    addEventListener: (_: string, l: () => void) => listeners.push(l),
  }
  window.matchMedia = vi.fn().mockReturnValue(media) as unknown as typeof window.matchMedia
  return {
    flip(next: boolean) {
      media.matches = next
      listeners.forEach((l) => l())
    },
  }
}

afterEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  document.documentElement.classList.remove('dark')
  document.body.innerHTML = ''
})

describe('theme before first render', () => {
  it.each([
    [null, false, false],
    [null, true, true],
    ['system', true, true],
    ['system', false, false],
    ['dark', false, true],
    ['light', true, false],
    ['purple', true, false],
  ])('stored %s with a dark system %s gives dark %s', (stored, systemDark, dark) => {
    if (stored !== null) localStorage.setItem('kova-theme', stored)
    fakeMedia(systemDark)
    new Function(inlineScript())()
    expect(document.documentElement.classList.contains('dark')).toBe(dark)
  })

  it('follows the system scheme without a reload and re-applies through __applyTheme', () => {
    const media = fakeMedia(false)
    new Function(inlineScript())()
    expect(document.documentElement.classList.contains('dark')).toBe(false)
    media.flip(true)
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    localStorage.setItem('kova-theme', 'light')
    ;(window as unknown as { __applyTheme: () => void }).__applyTheme()
    expect(document.documentElement.classList.contains('dark')).toBe(false)
  })

  // The inline script's listeners, with the page's reload stubbed.
  function loadScript() {
    fakeMedia(false)
    const add = vi.spyOn(window, 'addEventListener')
    const before = add.mock.calls.length
    new Function(inlineScript())()
    const calls = add.mock.calls.slice(before)
    const listener = (type: string) => calls.find(([t]) => t === type)![1] as (e: Event) => void
    const reload = vi.fn()
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const failure = new TypeError('Importing a module script failed.')
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload } as Location)
    const fire = (Made: typeof Event = Event) => {
      const event = Object.assign(new Made('vite:preloadError', { cancelable: true }), { payload: failure })
      listener('vite:preloadError')(event)
      return event.defaultPrevented
    }
    return { listener, reload, fire, error, failure }
  }

  it('reloads once when a chunk cannot be fetched, and lets a repeated failure through', () => {
    const first = loadScript()
    expect(first.fire()).toBe(true)
    expect(first.reload).toHaveBeenCalledTimes(1)
    // The reloaded page fails again at once: no second reload, the load-failure page shows.
    const reloaded = loadScript()
    expect(reloaded.fire()).toBe(false)
    expect(reloaded.reload).not.toHaveBeenCalled()
  })

  it.each(['beforeunload', 'pagehide'])('loads stopped by leaving the page (%s) neither reload it nor show the load failure', (type) => {
    const page = loadScript()
    page.listener(type)(new Event(type))
    expect(page.fire()).toBe(true)
    expect(page.fire()).toBe(true)
    expect(page.reload).not.toHaveBeenCalled()
    expect(sessionStorage.getItem('kova-preload-reload-at')).toBeNull()
  })

  // The window object stays when its page is replaced: a load that the page being left stopped
  // settles later, and its event, made by that page's Event, comes to the new page's listener.
  it('a failed load of the page that was left neither reloads this page nor uses up its reload', () => {
    const frame = document.createElement('iframe')
    document.body.append(frame)
    const page = loadScript()
    expect(page.fire((frame.contentWindow as unknown as typeof globalThis).Event)).toBe(true)
    expect(page.reload).not.toHaveBeenCalled()
    expect(sessionStorage.getItem('kova-preload-reload-at')).toBeNull()
    expect(page.error).not.toHaveBeenCalled()
    // A load of this page's own that fails still reloads it, and says why in the console.
    expect(page.fire()).toBe(true)
    expect(page.reload).toHaveBeenCalledTimes(1)
    expect(page.error).toHaveBeenCalledWith(expect.stringContaining('did not load'), page.failure)
  })

  it('more failures of the load that reloads itself change nothing', () => {
    const page = loadScript()
    expect(page.fire()).toBe(true)
    const reloadAt = sessionStorage.getItem('kova-preload-reload-at')
    expect(reloadAt).not.toBeNull()
    expect(page.fire()).toBe(true)
    expect(page.reload).toHaveBeenCalledTimes(1)
    // The reloaded page still knows it has just been reloaded.
    expect(sessionStorage.getItem('kova-preload-reload-at')).toBe(reloadAt)
  })

  // Vite's chunk loader on a failed load: the event goes to every listener, and the import
  // resolves to undefined as one cancelled it.
  async function failedImport(type?: string) {
    const { loadedModule, watchPreloadErrors } = await import('./pageModule')
    const add = vi.spyOn(window, 'addEventListener')
    const before = add.mock.calls.length
    const page = loadScript()
    watchPreloadErrors()
    if (type) page.listener(type)(new Event(type))
    const watcher = add.mock.calls
      .slice(before)
      .filter(([t]) => t === 'vite:preloadError')
      .at(-1)![1] as (e: Event) => void
    const event = new Event('vite:preloadError', { cancelable: true })
    page.listener('vite:preloadError')(event)
    watcher(event)
    expect(event.defaultPrevented).toBe(true)
    const outcome = await Promise.race([
      loadedModule(undefined, 'The main page').then(
        () => 'rendered',
        () => 'failed',
      ),
      Promise.resolve('pending'),
    ])
    return { outcome, reload: page.reload }
  }

  it.each([
    ['the page reloads itself', undefined, 1],
    ['the page is being left', 'pagehide', 0],
  ])('a page chunk whose failed load is cancelled because %s renders nothing and shows no failure', async (_name, type, reloads) => {
    vi.resetModules()
    const { outcome, reload } = await failedImport(type)
    expect(reload).toHaveBeenCalledTimes(reloads)
    expect(outcome).toBe('pending')
  })

  it('a page chunk that loads without its module, with nothing cancelled, is a load failure', async () => {
    vi.resetModules()
    const { loadedModule, watchPreloadErrors } = await import('./pageModule')
    watchPreloadErrors()
    await expect(loadedModule(undefined, 'The main page')).rejects.toThrow('The main page loaded without its module')
    const page = { default: () => null }
    await expect(loadedModule(page, 'The main page')).resolves.toBe(page)
  })

  it('the document has the fixed frame the pages rely on', () => {
    expect(html).toContain('<html lang="en">')
    expect(html).toContain('<title>Kovabox</title>')
    expect(html).toMatch(/<div id="root"><\/div>/)
  })
})

describe('error pages', () => {
  it.each([
    ['an Error', new Error('<img src=x onerror=alert(1)>chunk missing'), '<img src=x onerror=alert(1)>chunk missing'],
    ['a text', '<b>bold</b>', '<b>bold</b>'],
    ['an object', 42, '42'],
  ])('the load-failure page shows %s as text', (_name, error, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    document.body.innerHTML = '<div id="root"><p>old</p></div>'
    showLoadFailure(error)
    const root = document.getElementById('root')!
    expect(root.querySelector('h1')!.textContent).toBe('Failed to load Kovabox')
    expect(root.querySelector('p')!.textContent).toBe(text)
    expect(root.querySelector('img,b')).toBeNull()
    expect(root.querySelector('button')!.textContent).toBe('Reload')
    expect(console.error).toHaveBeenCalledWith('[Kovabox] Failed to load app:', error)
  })

  it('without a root element only the log remains', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    document.body.innerHTML = '<main id="elsewhere"><p>kept</p></main>'
    const error = new Error('x')
    expect(() => showLoadFailure(error)).not.toThrow()
    expect(console.error).toHaveBeenCalledWith('[Kovabox] Failed to load app:', error)
    expect(document.body.innerHTML).toBe('<main id="elsewhere"><p>kept</p></main>')
  })

  it.each([
    ['with a stack', Object.assign(new Error('boom'), { stack: 'Error: boom\n  at f' }), '\n  in Thing', 'Error: boom\n  at f\n\n\n  in Thing'],
    ['without a stack', Object.assign(new Error('boom'), { stack: '' }), '\n  in Thing', 'boom\n\n\n  in Thing'],
    ['without a component stack', 'plain', null, 'plain'],
  ])('details %s', (_name, error, componentStack, details) => {
    expect(errorDetails(error, componentStack)).toBe(details)
  })

  it('a render error shows the start-failure page with text only, reaches the crash reports, and copies details', async () => {
    // The pages' own crash-report client, handing its envelopes to a fake shell bridge.
    const envelopes: string[] = []
    window.__KOVABOX__ = {
      label: 'main',
      platform: 'linux',
      crashReports: true,
      invoke: vi.fn(async (cmd: string, args?: object) => {
        if (cmd === 'plugin:sentry|envelope') envelopes.push((args as { envelope: string }).envelope)
        return null
      }),
      listen: vi.fn(async () => () => {}),
    }
    await initPageCrashReports()
    vi.spyOn(console, 'error').mockImplementation(() => {}) // after the client wrapped the console
    const writeText = vi.fn().mockResolvedValue(undefined)
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    function Broken(): never {
      throw new Error('<script>x</script> went wrong')
    }
    render(
      <RootErrorBoundary>
        <Broken />
      </RootErrorBoundary>,
    )
    expect(screen.getByRole('heading').textContent).toBe('Kovabox failed to start')
    expect(screen.getByText('<script>x</script> went wrong', { selector: 'p' })).toBeTruthy()
    expect(document.querySelector('pre script')).toBeNull()
    await flush(2000)
    const events = envelopes
      .map((text) => {
        const lines = text.split('\n')
        const at = lines.findIndex((line) => line.startsWith('{') && JSON.parse(line).type === 'event')
        return at < 0 ? null : JSON.parse(lines[at + 1])
      })
      .filter(Boolean)
    expect(events).toHaveLength(1)
    expect(events[0].contexts.react.componentStack).toContain('Broken')
    expect(JSON.stringify(events[0].exception)).toContain('went wrong')
    expect(console.error).toHaveBeenCalledWith('[Kovabox] Fatal render error:', expect.any(Error), expect.any(String))
    fireEvent.click(screen.getByText('Copy details'))
    expect(writeText).toHaveBeenCalledWith(expect.stringContaining('went wrong'))
    expect(screen.getByText('Reload')).toBeTruthy()
    delete window.__KOVABOX__
  })
})
