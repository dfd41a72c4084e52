import { describe, expect, it } from 'vitest'
import { appendTranscript, formatDuration, transcriptionPlan } from './voiceRules'

describe('voice rules', () => {
  it.each([
    ['', '  hello ', 'hello'],
    ['   ', 'hi', 'hi'],
    ['typed', ' more ', 'typed more'],
    ['typed ', ' more ', 'typed more'],
    ['line\n', 'next', 'line\nnext'],
  ])('appendTranscript(%j, %j)', (current, transcript, out) => expect(appendTranscript(current, transcript)).toBe(out))

  it.each<[string, boolean, boolean, boolean, string]>([
    ['direct', false, true, false, 'direct'],
    ['direct', true, true, true, 'edit'],
    ['direct', false, false, false, 'edit'],
    ['direct', true, false, false, 'edit'],
    ['edit', true, true, false, 'edit'],
  ])('mode %s, content %s, can send %s', (mode, content, can, combine, requested) => {
    expect(transcriptionPlan(mode as 'direct', content, can)).toEqual({ combine, requested })
  })

  it('formats durations as m:ss', () => {
    expect([0, 9, 61, 180].map(formatDuration)).toEqual(['0:00', '0:09', '1:01', '3:00'])
  })
})
