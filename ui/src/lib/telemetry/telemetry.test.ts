import { afterEach, describe, expect, it, vi } from 'vitest'
import { addBreadcrumb, captureException, flush, getClient } from '@sentry/browser'
import type { KovaboxGlobal } from '../../shell'
import { initPageCrashReports, MAX_BREADCRUMBS, RELEASE } from './index'

function fakeShell(crashReports: boolean, fail = false) {
  const calls: Array<[string, Record<string, unknown>]> = []
  const fake: KovaboxGlobal = {
    label: 'main',
    platform: 'linux',
    crashReports,
    invoke: vi.fn(async (cmd: string, args?: object) => {
      calls.push([cmd, (args ?? {}) as Record<string, unknown>])
      if (fail) throw 'refused'
      return null
    }),
    listen: vi.fn(async () => () => {}),
  }
  window.__KOVABOX__ = fake
  return calls
}

// The envelope's event item, parsed.
function eventOf(envelope: string): Record<string, unknown> {
  const lines = envelope.split('\n')
  const at = lines.findIndex((line) => line.startsWith('{') && JSON.parse(line).type === 'event')
  return JSON.parse(lines[at + 1])
}

afterEach(() => {
  delete window.__KOVABOX__
})

// The SDK keeps one client per page, so the cases that must not start it run first.
describe('page crash reports', () => {
  it.each([
    ['no shell', () => {}],
    ['bridge off', () => fakeShell(false)],
  ])('stay off with %s', async (_name, setup) => {
    setup()
    await initPageCrashReports()
    expect(getClient()).toBeUndefined()
  })

  it('hand envelopes and breadcrumbs to the shell bridge only', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch')
    const calls = fakeShell(true)
    await initPageCrashReports()
    await initPageCrashReports()
    expect(getClient()?.getOptions()).toMatchObject({ release: RELEASE, maxBreadcrumbs: MAX_BREADCRUMBS })
    expect(getClient()?.getIntegrationByName('BrowserSession')).toBeUndefined()

    addBreadcrumb({ message: 'opened settings', category: 'ui', data: { tab: 'privacy' } })
    captureException(new Error('Bearer abc.def for user@example.com'))
    await flush(2000)

    const crumbs = calls.filter(([cmd]) => cmd === 'plugin:sentry|breadcrumb')
    expect(crumbs.map(([, args]) => args.breadcrumb)).toContainEqual(
      expect.objectContaining({ message: 'opened settings', category: 'ui', data: { tab: 'privacy' } }),
    )
    const envelopes = calls.filter(([cmd]) => cmd === 'plugin:sentry|envelope')
    expect(envelopes).toHaveLength(1)
    const text = envelopes[0][1].envelope
    expect(typeof text).toBe('string')
    const event = eventOf(text as string)
    expect(event).toMatchObject({ release: RELEASE, environment: 'production' })
    expect(JSON.stringify(event.exception)).toContain('Bearer abc.def for user@example.com')
    expect(fetchSpy).not.toHaveBeenCalled()
  })

  it('does not throw when the shell refuses', async () => {
    const calls = fakeShell(true, true)
    addBreadcrumb({ message: 'still fine' })
    captureException(new Error('again'))
    await expect(flush(2000)).resolves.toBeTypeOf('boolean')
    expect(calls.some(([cmd]) => cmd === 'plugin:sentry|envelope')).toBe(true)
  })
})
