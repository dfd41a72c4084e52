import { describe, expect, it } from 'vitest'
import type { ChannelMember, ChannelTask } from '../../store'
import { memberRows, uniqueBySlot, visibleTasks } from './teamRules'
import { readVisibleMembers, readWidth, TIMELINE_WIDTH_KEY, visibleMembersKey } from './channelLayout'

const member = (slotId: string, extra: Partial<ChannelMember> = {}): ChannelMember => ({ slotId, sessionId: `s-${slotId}`, ...extra })
const task = (taskId: string, status: string, updatedAt: string): ChannelTask => ({ taskId, status, updatedAt })

describe('team rules', () => {
  it('orders tasks in progress, pending, done, newest first within a status, without deleted ones', () => {
    const list = [
      task('done', 'completed', '2026-01-05'),
      task('p-old', 'pending', '2026-01-01'),
      task('run', 'in_progress', '2026-01-02'),
      task('gone', 'deleted', '2026-01-09'),
      task('p-new', 'pending', '2026-01-03'),
    ]
    expect(visibleTasks(list).map((t) => t.taskId)).toEqual(['run', 'p-new', 'p-old', 'done'])
  })

  it.each([
    [4, 3, false, 5, 2, true],
    [3, 3, false, 6, 0, false],
    [4, 3, true, 7, 0, true],
    [6, 1, false, 5, 2, true],
  ])('%s members and %s closed (expanded %s) show %s rows, %s hidden', (current, closed, expanded, rows, hidden, collapsible) => {
    const members = Array.from({ length: current }, (_, i) => member(`m${i}`))
    const gone = Array.from({ length: closed }, (_, i) => member(`c${i}`, { removedAt: 'x' }))
    const result = memberRows(members, gone, expanded)
    expect(result.rows.length).toBe(rows)
    expect(result.hidden).toBe(hidden)
    expect(result.collapsible).toBe(collapsible)
    if (current === 4 && !expanded) expect(result.rows.map((r) => r.member.slotId)).toEqual(['m0', 'm1', 'm2', 'm3', 'c0'])
  })

  it('keeps the first record of a slot named twice and drops records without a slot', () => {
    const list = [member('a'), member('b'), member('a', { agentName: 'again' }), { sessionId: 'x' } as unknown as ChannelMember]
    expect(uniqueBySlot(list).map((m) => m.slotId)).toEqual(['a', 'b'])
    const clean = [member('a')]
    expect(uniqueBySlot(clean)).toBe(clean)
  })

  it.each([
    ['900', 460],
    ['abc', 460],
    ['500', 500],
    ['320', 320],
    ['12.5', 460],
  ])('a stored timeline width of %s reads as %s', (stored, expected) => {
    localStorage.setItem(TIMELINE_WIDTH_KEY, stored)
    expect(readWidth(TIMELINE_WIDTH_KEY, 460)).toBe(expected)
  })

  it.each([
    ['not json', []],
    ['{"a":1}', []],
    ['["s1", 2, null, "s2"]', ['s1', 's2']],
  ])('stored open columns %s read as %j', (stored, expected) => {
    localStorage.setItem(visibleMembersKey('c1'), stored)
    expect(readVisibleMembers('c1')).toEqual(expected)
  })
})
