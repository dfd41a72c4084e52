import { describe, expect, it } from 'vitest'
import { parseUpdateCandidate } from './updatePayloads'

describe('parseUpdateCandidate', () => {
  const d = { requestId: 'def', channel: 'stable' as const, source: 'background' as const, checkedAt: 'now' }
  it('reads the inner record, then the payload, then the defaults', () => {
    expect(parseUpdateCandidate({ update: { version: '1.0.5', request_id: 'r' }, channel: 'beta' }, d)).toEqual({
      version: '1.0.5',
      requestId: 'r',
      channel: 'beta',
      checkedAt: 'now',
      source: 'background',
    })
    expect(parseUpdateCandidate({ candidate: { version: '2' }, source: 'bogus' }, d)?.source).toBe('background')
    expect(parseUpdateCandidate({ version: '3', channel: 'alpha', checked_at: 'c' }, d)).toMatchObject({ channel: 'stable', checkedAt: 'c' })
    expect(parseUpdateCandidate({ update: null, version: '' }, d)).toBeNull()
    expect(parseUpdateCandidate({ status: 'downloaded', expectedVersion: '1.0.5', update: null }, d)).toBeNull()
    expect(parseUpdateCandidate('1.0.5', d)).toBeNull()
  })
})
