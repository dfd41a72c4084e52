import { afterEach, expect, it, vi } from 'vitest'
import { flush } from '@sentry/browser'
import type { KovaboxGlobal } from '../../shell'
import { initPageCrashReports, reportRenderError } from './index'

afterEach(() => {
  delete window.__KOVABOX__
})

// A file of its own: the SDK keeps one client per page, and this case needs it not yet loaded.
it('keeps what goes wrong while the SDK loads and reports it once it runs', async () => {
  const envelopes: string[] = []
  const shell: KovaboxGlobal = {
    label: 'main',
    platform: 'linux',
    crashReports: true,
    invoke: vi.fn(async (cmd: string, args?: object) => {
      if (cmd === 'plugin:sentry|envelope') envelopes.push(String((args as { envelope: string }).envelope))
      return null
    }),
    listen: vi.fn(async () => () => {}),
  }
  window.__KOVABOX__ = shell
  const ready = initPageCrashReports()
  reportRenderError(new Error('early render crash'), '\n    in Broken')
  window.dispatchEvent(new ErrorEvent('error', { error: new Error('early page error'), message: 'early page error' }))
  await ready
  await flush(2000)
  const all = envelopes.join('\n')
  expect(all).toContain('early render crash')
  expect(all).toContain('in Broken')
  expect(all).toContain('early page error')
  expect(envelopes.filter((e) => e.includes('early page error'))).toHaveLength(1)
})
