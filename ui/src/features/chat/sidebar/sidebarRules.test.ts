import { describe, expect, it } from 'vitest'
import { clampSidebarWidth, groupSessions, highlightMatches, listLength, listSlice, timeAgo, visibleCount, windowRange, type SidebarSession } from './sidebarRules'

const at = (minutesAgo: number) => new Date(Date.UTC(2026, 0, 1) - minutesAgo * 60_000).toISOString()

describe('sidebar grouping', () => {
  it('orders the active session first, open tabs next, then newest; the folder-less group last', () => {
    const sessions: SidebarSession[] = [
      { sessionId: 'o1', title: 'Loose', updatedAt: at(0) },
      { sessionId: 'a1', cwd: '/p/alpha', title: 'Old active', updatedAt: at(500) },
      { sessionId: 'a2', cwd: '/p/alpha', title: 'New', updatedAt: at(1) },
      { sessionId: 'a3', cwd: '/p/alpha', title: 'Open', updatedAt: at(300) },
      { sessionId: 'b1', cwd: 'C:\\w\\beta\\', title: 'Beta', updatedAt: at(2) },
    ]
    const groups = groupSessions(sessions, new Set(['a3']), 'a1', '')
    expect(groups.map((g) => [g.folderName, g.sessions.map((s) => s.sessionId)])).toEqual([
      ['beta', ['b1']],
      ['alpha', ['a1', 'a3', 'a2']],
      [null, ['o1']],
    ])
  })

  it('cuts a folder at 50 without filter and shows max(5, open tabs) rows', () => {
    const sessions = Array.from({ length: 60 }, (_, i) => ({ sessionId: `s${i}`, cwd: '/w', title: `Chat ${i}`, updatedAt: at(i) }))
    const [g] = groupSessions(sessions, new Set(['s58', 's59']), null, '')
    expect([g.sessions.length, g.totalCount, g.dotCount]).toEqual([50, 60, 2])
    expect(g.sessions.slice(0, 2).map((s) => s.sessionId)).toEqual(['s58', 's59'])
    expect(visibleCount(g, false)).toBe(5)
    expect(visibleCount(g, false) + 45).toBe(g.sessions.length)
    const filtered = groupSessions(sessions, new Set(), null, 'CHAT')[0]
    expect(filtered.sessions.length).toBe(60)
    expect(visibleCount(filtered, true)).toBe(60)
  })

  it('filters by title, or the channel name for channels, case-insensitive', () => {
    const sessions = [
      { sessionId: 'x', title: 'My Lab' },
      { sessionId: 'y', kind: 'channel', channelName: 'Team ab', title: 'nope' },
      { sessionId: 'z', kind: 'channel', title: 'About' },
      { sessionId: 'w', title: 'Other' },
      { bad: true } as unknown as SidebarSession,
    ]
    expect(groupSessions(sessions, new Set(), null, ' ab ')[0].sessions.map((s) => s.sessionId)).toEqual(['x', 'y', 'z'])
  })
})

describe('sidebar helpers', () => {
  it.each<[string | null, number]>([['1000', 420], ['50', 200], ['abc', 260], [null, 260], ['', 260], ['Infinity', 260], ['300', 300]])(
    'stored width %j gives %i',
    (stored, width) => expect(clampSidebarWidth(stored)).toBe(width),
  )

  it.each<[number, string, number]>([
    [-5, 'justNow', 0],
    [0.5, 'justNow', 0],
    [59, 'minutesAgo', 59],
    [60, 'hoursAgo', 1],
    [24 * 60, 'daysAgo', 1],
  ])('%f minutes ago', (minutes, key, count) => {
    expect(timeAgo(1_000_000_000 - minutes * 60_000, 1_000_000_000)).toEqual({ key, count })
  })

  it('highlights the query as literal text', () => {
    expect(highlightMatches('a.b axb A.B', 'a.b')).toEqual([
      { text: 'a.b', match: true },
      { text: ' axb ', match: false },
      { text: 'A.B', match: true },
    ])
    expect(highlightMatches('x', '')).toEqual([{ text: 'x', match: false }])
  })
})

describe('the windowed list', () => {
  const sessions = ['a', 'b'].flatMap((g) => [0, 1, 2].map((i) => ({ sessionId: `${g}${i}`, cwd: `/p/${g}`, title: `${g}${i}`, updatedAt: i })))
  const groups = groupSessions(sessions, new Set(), null, '')
  const names = (items: ReturnType<typeof listSlice>) => items.map((x) => x.session?.sessionId ?? `[${x.group.folderName}]`)

  it('lists each folder header before its rows, and a folded folder without them', () => {
    expect(listLength(groups, new Set())).toBe(8)
    expect(names(listSlice(groups, new Set(), 0, 8))).toEqual(['[a]', 'a2', 'a1', 'a0', '[b]', 'b2', 'b1', 'b0'])
    expect(names(listSlice(groups, new Set(), 3, 6))).toEqual(['a0', '[b]', 'b2'])
    const folded = new Set(['/p/a'])
    expect(listLength(groups, folded)).toBe(5)
    expect(names(listSlice(groups, folded, 0, 3))).toEqual(['[a]', '[b]', 'b2'])
    expect(listSlice(groups, new Set(), 8, 12)).toEqual([])
  })

  it.each([
    // first, rows, count: start, end
    [0, 10, 100, 0, 16],
    [50, 10, 100, 44, 66],
    [95, 10, 100, 84, 100],
    [500, 10, 100, 84, 100],
    [0, 10, 4, 0, 4],
    [0, 10, 0, 0, 0],
  ])('view at %i with %i rows of %i items draws %i..%i', (first, rows, count, start, end) => {
    expect(windowRange(first, rows, count, 6)).toEqual({ start, end })
  })
})
