import { describe, expect, it } from 'vitest'
import {
  clampSidebarWidth,
  filterGroups,
  groupSessions,
  highlightMatches,
  orderSessions,
  planList,
  SessionFilter,
  timeAgo,
  visibleCount,
  type SidebarSession,
} from './sidebarRules'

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

  it('matches a query within one name only, line breaks in names and queries included', () => {
    const sessions = ['one\ntwo', 'xone', 'two', 'the one', 'ONE'].map((title, i) => ({ sessionId: `n${i}`, cwd: '/w', title, updatedAt: at(i) }))
    const ids = (query: string) => groupSessions(sessions, new Set(), null, query).flatMap((g) => g.sessions.map((s) => s.sessionId))
    expect(ids('one')).toEqual(['n0', 'n1', 'n3', 'n4'])
    expect(ids('two')).toEqual(['n0', 'n2'])
    expect(ids('e\nt')).toEqual(['n0'])
    expect(ids('one\nx')).toEqual([])
  })
})

describe('filtering as the user types', () => {
  const sessions: SidebarSession[] = Array.from({ length: 300 }, (_, i) => ({
    sessionId: `s${i}`,
    cwd: i % 7 === 0 ? undefined : `/p/${i % 5}`,
    title: `Chat ${i} about ${['alpha', 'beta', 'gamma'][i % 3]}`,
    updatedAt: at(i % 40),
  }))
  const openIds = new Set(['s3', 's10'])
  const ordered = orderSessions(sessions, openIds, 's42')

  it('gives what a fresh filter gives for each query of a typing run, backspaces and new words included', () => {
    const filter = new SessionFilter(ordered, openIds)
    const run = [
      'c',
      'ch',
      'CHAT',
      'chat 1',
      'chat 12',
      'chat 123',
      'chat 12',
      'chat 1',
      ' chat 1 ',
      'chat 19',
      'beta',
      'bet',
      'zzz',
      'zz',
      '',
      'gamma',
      'a',
      '',
    ]
    for (const query of run) expect(filter.groups(query), query).toEqual(filterGroups(ordered, openIds, query))
  })

  it('keeps the same groups while a narrower query still holds every match, and for a query typed again', () => {
    const filter = new SessionFilter(ordered, openIds)
    const chat = filter.groups('chat')
    expect(filter.groups('chat ')).toBe(chat)
    const one = filter.groups('chat 1')
    expect(one).not.toBe(chat)
    filter.groups('chat 12')
    expect(filter.groups('chat 1')).toBe(one)
    expect(filter.groups('')).toBe(filter.groups(''))
  })
})

describe('sidebar helpers', () => {
  it.each<[string | null, number]>([
    ['1000', 420],
    ['50', 200],
    ['abc', 260],
    [null, 260],
    ['', 260],
    ['Infinity', 260],
    ['300', 300],
  ])('stored width %j gives %i', (stored, width) => expect(clampSidebarWidth(stored)).toBe(width))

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
  const m = { header: 32, row: 32, more: 24, boxMax: 400 }
  const folder = (g: string, n: number) =>
    Array.from({ length: n }, (_, i) => ({ sessionId: `${g}${i}`, cwd: `/p/${g}`, title: `Chat ${g}${i}`, updatedAt: 1000 - i }))
  // Folder a (newest) with 100 sessions, then b with 3.
  const sessions = [...folder('a', 100), ...folder('b', 3)]
  const groups = groupSessions(sessions, new Set(), null, '')
  const filtered = groupSessions(sessions, new Set(), null, 'CHAT')
  const none = new Set<string>()
  const names = (plan: ReturnType<typeof planList>) =>
    plan.items.map(
      (x) =>
        `${x.index}:${x.kind === 'row' ? x.session.sessionId : x.kind === 'more' ? `more ${x.hidden}${x.expanded ? ' open' : ''}` : x.kind === 'box' ? `box ${x.rows.length}` : x.group.cwd}`,
    )

  it('draws only the items in the band, with the space of the others around them', () => {
    const filter = { filtering: true, folded: none, expanded: none }
    // Header a at 0, its rows from 32 on: rows 30..42 meet 1000..1400.
    const plan = planList(filtered, filter, m, 1000, 1400)
    expect(names(plan)).toEqual(Array.from({ length: 13 }, (_, i) => `${31 + i}:a${30 + i}`))
    expect([plan.before, plan.after]).toEqual([32 + 30 * 32, (100 - 43) * 32 + 32 + 3 * 32])
    // Past folder a: b's header (at 3232) and its rows.
    const below = planList(filtered, filter, m, 3240, 3600)
    expect(names(below)).toEqual(['101:/p/b', '102:b0', '103:b1', '104:b2'])
    expect([below.before, below.after]).toEqual([32 + 3200, 0])
  })

  it('without a filter lists five rows and the show-more button, an expanded folder as one box, a folded one bare', () => {
    const all = { filtering: false, folded: none, expanded: none }
    expect(names(planList(groups, all, m, 0, 600))).toEqual(['0:/p/a', '1:a0', '2:a1', '3:a2', '4:a3', '5:a4', '6:more 45', '7:/p/b', '8:b0', '9:b1', '10:b2'])
    expect(names(planList(groups, { ...all, expanded: new Set(['/p/a']) }, m, 0, 600))).toEqual([
      '0:/p/a',
      '1:box 50',
      '2:more 45 open',
      '3:/p/b',
      '4:b0',
      '5:b1',
      '6:b2',
    ])
    expect(names(planList(groups, { ...all, folded: new Set(['/p/a']) }, m, 0, 600))).toEqual(['0:/p/a', '1:/p/b', '2:b0', '3:b1', '4:b2'])
    expect(planList(groups, all, m, 5000, 5400)).toEqual({ before: 32 + 160 + 24 + 32 + 96, after: 0, items: [] })
  })
})
