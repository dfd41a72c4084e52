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
  // Open tabs among the listed sessions, which decides how many rows show without a filter; a
  // filtered folder shows every match, so it is not counted there (0).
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
  // The same entries laid out for the filter, which reads no entry while it scans: their names in
  // lower case, one line each, where each line starts (and where the text ends), and their sessions
  // and places in the input.
  text: string
  starts: Int32Array
  names: string[]
  sessions: SidebarSession[]
  places: Int32Array
}

// The names of a folder are searched as one text; a query with a line break in it cannot be, as it
// would match across two names.
const NAME_BREAK = '\n'

// Groups by folder in the order they are listed: the active session first, open tabs next, then
// newest. Independent of the filter, so typing in the filter only runs `filterGroups`.
export function orderSessions(sessions: readonly SidebarSession[], openIds: ReadonlySet<string>, activeSessionId: string | null | undefined): OrderedGroup[] {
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
    const entries = list
      .map((e) => ({ e, r: rank(e.s) }))
      .sort((a, b) => a.r - b.r || b.e.t - a.e.t || a.e.i - b.e.i)
      .map((x) => x.e)
    const names = entries.map((e) => e.name)
    const starts = new Int32Array(entries.length + 1)
    for (let k = 0; k < entries.length; k++) starts[k + 1] = starts[k] + names[k].length + 1
    groups.push({
      cwd,
      folderName: cwd === '' ? null : folderNameOf(cwd),
      entries,
      text: names.join(NAME_BREAK),
      starts,
      names,
      sessions: entries.map((e) => e.s),
      places: Int32Array.from(entries, (e) => e.i),
    })
  }
  return groups
}

// The groups that keep a session matching the filter (all of them, or the first 50 without a
// filter); folders by their first listed session, newest first, with the folder-less group last.
export function filterGroups(ordered: readonly OrderedGroup[], openIds: ReadonlySet<string>, filter: string): SessionGroup[] {
  const needle = filter.trim().toLowerCase()
  if (needle) return groupsOf(search(ordered, null, needle), ordered)
  const found: FoundGroup[] = []
  for (const group of ordered) {
    const { entries } = group
    if (entries.length === 0) continue
    const shown = entries.slice(0, GROUP_CUT)
    let dotCount = 0
    for (const e of shown) if (openIds.has(e.s.sessionId)) dotCount += 1
    let at = Infinity
    for (const e of entries) if (e.i < at) at = e.i
    const sessions = shown.map((e) => e.s)
    found.push({ g: { cwd: group.cwd, folderName: group.folderName, sessions, totalCount: entries.length, dotCount }, first: entries[0].t, at })
  }
  return sortGroups(found)
}

interface FoundGroup {
  g: SessionGroup
  // The time of its first listed session and the first place of its sessions in the input.
  first: number
  at: number
}

function sortGroups(found: FoundGroup[]): SessionGroup[] {
  return found.sort((a, b) => Number(a.g.cwd === '') - Number(b.g.cwd === '') || b.first - a.first || a.at - b.at).map((x) => x.g)
}

// The matches in one folder: their sessions, the place of the first among the folder's entries,
// the first place of them all in the input, and the places of them all among the entries, kept
// only while a narrower query may look through them.
interface FolderMatches {
  sessions: SidebarSession[]
  first: number
  at: number
  entries: number[] | null
}

interface Matches {
  needle: string
  folders: FolderMatches[]
  count: number
  // Whether the entries of every folder are kept.
  narrowable: boolean
}

interface Search extends Matches {
  groups: SessionGroup[]
}

const noMatches = (keepEntries: boolean): FolderMatches => ({ sessions: [], first: -1, at: Infinity, entries: keepEntries ? [] : null })

function take(m: FolderMatches, group: OrderedGroup, k: number) {
  m.sessions.push(group.sessions[k])
  m.entries?.push(k)
  if (m.first < 0) m.first = k
  if (group.places[k] < m.at) m.at = group.places[k]
}

// Every match in a folder, from one scan of its text: a match found at `pos` lies in the entry
// whose line holds `pos` (most often the one after the last match).
function scanFolder(group: OrderedGroup, needle: string, keepEntries: boolean): FolderMatches {
  const m = noMatches(keepEntries)
  const { text, starts } = group
  const last = group.sessions.length - 1
  let k = 0
  let pos = text.indexOf(needle)
  while (pos !== -1) {
    if (starts[k + 1] <= pos) {
      let hi = last
      k += 1
      while (k < hi) {
        const mid = (k + hi + 1) >> 1
        if (starts[mid] <= pos) k = mid
        else hi = mid - 1
      }
    }
    take(m, group, k)
    if (++k > last) break
    pos = text.indexOf(needle, starts[k])
  }
  return m
}

// The matches of a narrower query among the earlier query's matches in a folder (or among all its
// names).
function narrowFolder(group: OrderedGroup, earlier: number[] | null, needle: string): FolderMatches {
  const m = noMatches(true)
  const { names } = group
  if (earlier) {
    for (const k of earlier) if (names[k].includes(needle)) take(m, group, k)
  } else {
    for (let k = 0; k < names.length; k++) if (names[k].includes(needle)) take(m, group, k)
  }
  return m
}

// A narrower query looks only at the earlier matches while they are few; otherwise (and for the
// first letter) each folder's text is scanned once, which reads far less memory than the names one
// by one.
const NARROW_BELOW = 1 / 8

// One pass over each folder (this runs on every keystroke): the matches, kept for a narrower query.
// Their groups are made apart, and only when the list needs new ones.
function search(ordered: readonly OrderedGroup[], earlier: Matches | null, needle: string): Matches {
  let total = 0
  for (const g of ordered) total += g.sessions.length
  const few = total * NARROW_BELOW
  const fromEarlier = earlier !== null && earlier.narrowable && earlier.count < few
  const narrow = fromEarlier || needle.includes(NAME_BREAK)
  const folders: FolderMatches[] = []
  let count = 0
  for (let k = 0; k < ordered.length; k++) {
    // Once the matches are many, the next query scans again: their places are not needed.
    const m = narrow ? narrowFolder(ordered[k], fromEarlier ? earlier.folders[k].entries : null, needle) : scanFolder(ordered[k], needle, count < few)
    folders.push(m)
    count += m.sessions.length
  }
  return { needle, folders, count, narrowable: narrow || count < few }
}

function groupsOf(matches: Matches, ordered: readonly OrderedGroup[]): SessionGroup[] {
  const found: FoundGroup[] = []
  matches.folders.forEach((m, k) => {
    if (m.sessions.length === 0) return
    const group = ordered[k]
    const first = group.entries[m.first].t
    found.push({ g: { cwd: group.cwd, folderName: group.folderName, sessions: m.sessions, totalCount: m.sessions.length, dotCount: 0 }, first, at: m.at })
  })
  return sortGroups(found)
}

// Filtering as the user types, over one ordered list: a query that holds the query before it (a
// letter typed) searches only that query's matches while they are few, a query typed earlier in the same run (after a
// backspace) gets its result back, and a query that keeps every match of the one it narrows gives
// the same groups, so the list sees nothing new.
export class SessionFilter {
  // Each query holds the one before it; the first is searched over all sessions.
  private run: Search[] = []
  private unfiltered: SessionGroup[] | null = null

  constructor(
    private readonly ordered: readonly OrderedGroup[],
    private readonly openIds: ReadonlySet<string>,
  ) {}

  groups(filter: string): SessionGroup[] {
    const needle = filter.trim().toLowerCase()
    if (!needle) {
      this.run = []
      return (this.unfiltered ??= filterGroups(this.ordered, this.openIds, ''))
    }
    while (this.run.length > 0 && !needle.includes(this.run[this.run.length - 1].needle)) this.run.pop()
    const last = this.run.length > 0 ? this.run[this.run.length - 1] : null
    if (last?.needle === needle) return last.groups
    const found = search(this.ordered, last, needle)
    // A narrower query that keeps every match keeps the same groups.
    const groups = last && found.count === last.count ? last.groups : groupsOf(found, this.ordered)
    this.run.push({ ...found, groups })
    return groups
  }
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

// Heights of the list's items in pixels: a folder header (with the gap above it), a session row,
// the show-more button, and the most an expanded folder's own scrolling box takes.
export interface ListMetrics {
  header: number
  row: number
  more: number
  boxMax: number
}

// One item of the list: a folder header, a session row, an expanded folder's box of rows, or the
// folder's show-more button. `index` is its place in the whole list; `slot` its place among the
// items of its kind (the folder's place, or for a row the number of rows above it), which stays
// where the folders around it grow or shrink.
export type ListItem =
  | { kind: 'header'; index: number; slot: number; group: SessionGroup }
  | { kind: 'row'; index: number; slot: number; group: SessionGroup; session: SidebarSession }
  | { kind: 'box'; index: number; slot: number; group: SessionGroup; rows: SidebarSession[] }
  | { kind: 'more'; index: number; slot: number; group: SessionGroup; hidden: number; expanded: boolean }

export interface ListPlan {
  // Space for the items above and below the drawn ones.
  before: number
  after: number
  items: ListItem[]
}

// The items that meet the band from `top` to `bottom` (pixels from the list's top), found without
// walking the rows outside it: while filtering, a folder may keep thousands.
export function planList(
  groups: readonly SessionGroup[],
  state: { filtering: boolean; folded: ReadonlySet<string>; expanded: ReadonlySet<string> },
  m: ListMetrics,
  top: number,
  bottom: number,
): ListPlan {
  const plan: ListPlan = { before: 0, after: 0, items: [] }
  let y = 0
  let index = 0
  let rowsAbove = 0
  const place = (height: number, make: () => ListItem) => {
    if (y + height <= top) plan.before += height
    else if (y >= bottom) plan.after += height
    else plan.items.push(make())
    y += height
    index += 1
  }
  groups.forEach((group, slot) => {
    place(m.header, () => ({ kind: 'header', index, slot, group }))
    if (state.folded.has(group.cwd)) return
    const hidden = state.filtering ? 0 : Math.max(0, group.sessions.length - visibleCount(group, false))
    const expanded = hidden > 0 && state.expanded.has(group.cwd)
    if (expanded) {
      const rows = group.sessions
      place(Math.min(rows.length * m.row, m.boxMax), () => ({ kind: 'box', index, slot, group, rows }))
    } else {
      const count = group.sessions.length - hidden
      // The rows above the band, those in it, and those below, each run counted at once.
      const first = Math.min(count, Math.max(0, Math.floor((top - y) / m.row)))
      const last = Math.max(first, Math.min(count, Math.ceil((bottom - y) / m.row)))
      plan.before += first * m.row
      for (let i = first; i < last; i++) plan.items.push({ kind: 'row', index: index + i, slot: rowsAbove + i, group, session: group.sessions[i] })
      plan.after += (count - last) * m.row
      y += count * m.row
      index += count
      rowsAbove += count
    }
    if (hidden > 0) place(m.more, () => ({ kind: 'more', index, slot, group, hidden, expanded }))
  })
  return plan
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
