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

// Groups by folder: the active session first, open tabs next, then newest; folders by their first
// listed session, newest first, with the folder-less group last.
export function groupSessions(
  sessions: readonly SidebarSession[],
  openIds: ReadonlySet<string>,
  activeSessionId: string | null | undefined,
  filter: string,
): SessionGroup[] {
  const needle = filter.trim().toLowerCase()
  const byFolder = new Map<string, SidebarSession[]>()
  for (const s of sessions) {
    if (!s || typeof s.sessionId !== 'string') continue
    if (needle && !sessionName(s).toLowerCase().includes(needle)) continue
    const cwd = typeof s.cwd === 'string' ? s.cwd : ''
    let list = byFolder.get(cwd)
    if (!list) byFolder.set(cwd, (list = []))
    list.push(s)
  }
  const rank = (s: SidebarSession) => (s.sessionId === activeSessionId ? 0 : openIds.has(s.sessionId) ? 1 : 2)
  const groups: SessionGroup[] = []
  for (const [cwd, list] of byFolder) {
    const ordered = list
      .map((s, i) => ({ s, i, r: rank(s), t: timeOf(s.updatedAt) }))
      .sort((a, b) => a.r - b.r || b.t - a.t || a.i - b.i)
      .map((x) => x.s)
    const kept = needle ? ordered : ordered.slice(0, GROUP_CUT)
    groups.push({
      cwd,
      folderName: cwd === '' ? null : folderNameOf(cwd),
      sessions: kept,
      totalCount: ordered.length,
      dotCount: kept.filter((s) => openIds.has(s.sessionId)).length,
    })
  }
  const first = (g: SessionGroup) => timeOf(g.sessions[0]?.updatedAt)
  return groups
    .map((g, i) => ({ g, i }))
    .sort((a, b) => Number(a.g.cwd === '') - Number(b.g.cwd === '') || first(b.g) - first(a.g) || a.i - b.i)
    .map((x) => x.g)
}

export function visibleCount(group: SessionGroup, filtering: boolean): number {
  return filtering ? group.sessions.length : Math.max(SHORT_LIST, group.dotCount)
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
