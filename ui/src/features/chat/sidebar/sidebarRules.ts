import { folderNameOf } from '../pathName'

export const GROUP_CUT = 50
export const SHORT_LIST = 5
export const SIDEBAR_WIDTH_KEY = 'kova-sidebar-width'
export const DEFAULT_SIDEBAR_WIDTH = 260
export const MIN_SIDEBAR_WIDTH = 200
export const MAX_SIDEBAR_WIDTH = 420

export interface SidebarSession {
  sessionId: string
  title?: unknown
  cwd?: unknown
  kind?: unknown
  channelId?: unknown
  channelName?: unknown
  memberCount?: unknown
  updatedAt?: unknown
}

export interface SessionGroup {
  cwd: string
  folderName: string | null
  sessions: SidebarSession[]
  totalCount: number
  dotCount: number
}

export function sessionName(s: SidebarSession): string {
  const title = typeof s.title === 'string' ? s.title : ''
  if (s.kind === 'channel') return typeof s.channelName === 'string' ? s.channelName : title
  return title
}

export function timeOf(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0
  if (typeof value !== 'string') return 0
  const t = Date.parse(value)
  return Number.isFinite(t) ? t : 0
}

interface OrderedEntry {
  s: SidebarSession
  // The name in lower case, the time and the place in the input, worked out once per list.
  name: string
  t: number
  i: number
}

export interface OrderedGroup {
  cwd: string
  folderName: string | null
  entries: OrderedEntry[]
}

// Groups by folder in the order they are listed: the active session first, open tabs next, then
// newest. Independent of the filter, so typing in the filter only runs `filterGroups`.
export function orderSessions(
  sessions: readonly SidebarSession[],
  openIds: ReadonlySet<string>,
  activeSessionId: string | null | undefined,
): OrderedGroup[] {
  const byFolder = new Map<string, OrderedEntry[]>()
  sessions.forEach((s, i) => {
    if (!s || typeof s.sessionId !== 'string') return
    const cwd = typeof s.cwd === 'string' ? s.cwd : ''
    let list = byFolder.get(cwd)
    if (!list) byFolder.set(cwd, (list = []))
    list.push({ s, name: sessionName(s).toLowerCase(), t: timeOf(s.updatedAt), i })
  })
  const rank = (s: SidebarSession) => (s.sessionId === activeSessionId ? 0 : openIds.has(s.sessionId) ? 1 : 2)
  const groups: OrderedGroup[] = []
  for (const [cwd, list] of byFolder) {
    const ranked = list.map((e) => ({ e, r: rank(e.s) })).sort((a, b) => a.r - b.r || b.e.t - a.e.t || a.e.i - b.e.i)
    groups.push({ cwd, folderName: cwd === '' ? null : folderNameOf(cwd), entries: ranked.map((x) => x.e) })
  }
  return groups
}

// The groups that keep a session matching the filter (all of them, or the first 50 without a
// filter); folders by their first listed session, newest first, with the folder-less group last.
export function filterGroups(ordered: readonly OrderedGroup[], openIds: ReadonlySet<string>, filter: string): SessionGroup[] {
  const needle = filter.trim().toLowerCase()
  const found: Array<{ g: SessionGroup; first: number; at: number }> = []
  for (const group of ordered) {
    const matching = needle ? group.entries.filter((e) => e.name.includes(needle)) : group.entries
    if (matching.length === 0) continue
    const kept = needle ? matching : matching.slice(0, GROUP_CUT)
    const sessions = kept.map((e) => e.s)
    let at = Infinity
    for (const e of matching) if (e.i < at) at = e.i
    found.push({
      g: { cwd: group.cwd, folderName: group.folderName, sessions, totalCount: matching.length, dotCount: sessions.filter((s) => openIds.has(s.sessionId)).length },
      first: kept[0].t,
      at,
    })
  }
  return found
    .sort((a, b) => Number(a.g.cwd === '') - Number(b.g.cwd === '') || b.first - a.first || a.at - b.at)
    .map((x) => x.g)
}

export function groupSessions(
  sessions: readonly SidebarSession[],
  openIds: ReadonlySet<string>,
  activeSessionId: string | null | undefined,
  filter: string,
): SessionGroup[] {
  return filterGroups(orderSessions(sessions, openIds, activeSessionId), openIds, filter)
}

export function visibleCount(group: SessionGroup, filtering: boolean): number {
  return filtering ? group.sessions.length : Math.max(SHORT_LIST, group.dotCount)
}

// A long filtered list is drawn as one column of items, a folder header or a session row each,
// all of one height, and only the items in view are drawn.
export interface ListItem {
  group: SessionGroup
  session: SidebarSession | null
}

export function listLength(groups: readonly SessionGroup[], folded: ReadonlySet<string>): number {
  let n = 0
  for (const g of groups) n += 1 + (folded.has(g.cwd) ? 0 : g.sessions.length)
  return n
}

// The items from `start` up to `end`, without building the whole column.
export function listSlice(groups: readonly SessionGroup[], folded: ReadonlySet<string>, start: number, end: number): ListItem[] {
  const out: ListItem[] = []
  let at = 0
  for (const group of groups) {
    if (at >= end) break
    const size = 1 + (folded.has(group.cwd) ? 0 : group.sessions.length)
    for (let i = Math.max(0, start - at); i < size && at + i < end; i++) out.push({ group, session: i === 0 ? null : group.sessions[i - 1] })
    at += size
  }
  return out
}

// `first` is the item at the top of the view, `rows` how many fit; a few more are drawn either side.
// A view below the end (the list just shrank) shows the last items until the scroll position follows.
export function windowRange(first: number, rows: number, count: number, overscan: number): { start: number; end: number } {
  const start = Math.max(0, Math.min(first, count - rows) - overscan)
  return { start, end: Math.min(count, Math.max(first, start) + rows + overscan) }
}

export function clampSidebarWidth(stored: string | null): number {
  if (stored === null || stored.trim() === '') return DEFAULT_SIDEBAR_WIDTH
  const n = Number(stored)
  if (!Number.isFinite(n)) return DEFAULT_SIDEBAR_WIDTH
  return Math.min(MAX_SIDEBAR_WIDTH, Math.max(MIN_SIDEBAR_WIDTH, n))
}

export type TimeAgo = { key: 'justNow' | 'minutesAgo' | 'hoursAgo' | 'daysAgo'; count: number }

export function timeAgo(time: number, now: number): TimeAgo {
  const minutes = Math.floor((now - time) / 60_000)
  if (minutes < 1) return { key: 'justNow', count: 0 }
  if (minutes < 60) return { key: 'minutesAgo', count: minutes }
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return { key: 'hoursAgo', count: hours }
  return { key: 'daysAgo', count: Math.floor(hours / 24) }
}

// The query as literal text, case-insensitive: pieces of the text with the matches marked.
export function highlightMatches(text: string, query: string): Array<{ text: string; match: boolean }> {
  const q = query.trim()
  if (!q) return [{ text, match: false }]
  const re = new RegExp(q.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'gi')
  const out: Array<{ text: string; match: boolean }> = []
  let last = 0
  for (const m of text.matchAll(re)) {
    if (m.index > last) out.push({ text: text.slice(last, m.index), match: false })
    out.push({ text: m[0], match: true })
    last = m.index + m[0].length
  }
  if (last < text.length) out.push({ text: text.slice(last), match: false })
  return out
}
