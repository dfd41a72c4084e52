import { describe, expect, it } from 'vitest'
import { formatFileSize, formatSnapshotAge } from './formatSnapshot'

const now = 1_700_000_000_000

describe('snapshot texts', () => {
  it.each([
    [59, 'just now'],
    [61, '1m ago'],
    [59 * 60 + 59, '59m ago'],
    [3600, '1h ago'],
    [25 * 3600, '1d ago'],
    [-30, 'just now'],
  ])('%d s ago is %s', (seconds, text) => {
    expect(formatSnapshotAge(now - seconds * 1000, now)).toBe(text)
  })

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5120.0 KB'],
  ])('%d bytes show as %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text)
  })
})
