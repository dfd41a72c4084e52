import { describe, expect, it } from 'vitest'
import { downloadPercent, formatBytes } from './updateFigures'
import { normalizeUpdateProgress, type UpdaterSnapshot } from './updaterState'

const available: UpdaterSnapshot = {
  state: 'available',
  requestId: 'c1',
  channel: 'stable',
  version: '1.0.5',
  checkedAt: 't',
  source: 'manual',
}
const ids = { installRequestId: 'd1', channel: 'stable' as const, version: '1.0.5' }

describe('figures', () => {
  it.each([
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [52_428_800, '50 MB'],
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [1024, '1.0 KB'],
    [10 * 1024, '10 KB'],
    [2 ** 40, '1024 GB'],
    [1.25 * 1024 ** 3, '1.3 GB'],
  ])('formatBytes(%s) = %s', (n, text) => expect(formatBytes(n)).toBe(text))

  it.each([
    [0, 100, 0],
    [50, 100, 50],
    [1, 200, 1],
    [1, 3, 33],
    [2, 3, 67],
    [150, 100, 100],
    [5, null, null],
    [5, 0, null],
  ])('percent of %s / %s is %s', (received, total, percent) => {
    const p = normalizeUpdateProgress(received, total)
    expect(downloadPercent({ state: 'downloading', ...ids, ...p })).toBe(percent)
  })

  it('rounds halves up and reports nothing outside a download', () => {
    expect(downloadPercent({ state: 'downloading', ...ids, received: 1, total: 8 })).toBe(13) // 12.5
    expect(downloadPercent(available)).toBeNull()
    expect(normalizeUpdateProgress(Number.NaN, Number.POSITIVE_INFINITY)).toEqual({ received: 0, total: null })
    expect(normalizeUpdateProgress(-4, 10)).toEqual({ received: 0, total: 10 })
  })
})
