import {
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react'
import { appStore, useAppStore, type AppState } from '../../../store'
import { channelStatusOf, sessionStatusOf, type SessionStatus } from '../status/sessionStatus'
import { useStatusInputs } from '../status/useSessionStatus'
import { HEADER_SELECTOR, ListEntry, MORE_SELECTOR, type ListTexts } from './GroupListEntry'
import { rowTarget } from './SidebarSessionRow'
import './sidebar.css'
import { useListTooltip } from './sidebarTooltip'
import { planList, sessionName, timeAgo, timeOf, type SessionGroup, type SidebarSession } from './sidebarRules'
import { useViewport } from './useViewport'

export type { ListTexts } from './GroupListEntry'

const selectChannels = (s: AppState) => s.channels.entriesByChannel

// Rows drawn above and below the view, so a short scroll shows no gap before the list follows.
const OVERSCAN = 6

interface GroupListProps {
  // The sidebar's scrolling list; only what is in its view is drawn.
  scrollParent: HTMLElement | null
  groups: SessionGroup[]
  filtering: boolean
  folded: ReadonlySet<string>
  expanded: ReadonlySet<string>
  setFolded: (update: (set: ReadonlySet<string>) => ReadonlySet<string>) => void
  setExpanded: (update: (set: ReadonlySet<string>) => ReadonlySet<string>) => void
  activeSessionId: string | null
  texts: ListTexts
  onSwitch: (id: string) => void
  onCreateSessionInWorkspace: (cwd: string) => void
  askDelete: (s: SidebarSession) => void
  onRename: (s: SidebarSession, title: string) => void
}

function toggle(set: ReadonlySet<string>, key: string) {
  const next = new Set(set)
  if (next.has(key)) next.delete(key)
  else next.add(key)
  return next
}

// Translating is slow next to drawing a row, and rows share a handful of age texts: each text is
// translated once per language (each language has its own texts object).
const ageTexts = new WeakMap<ListTexts, Map<number, string>>()
// A session's time, read once: parsing the date is the slowest part of a row's props.
const times = new WeakMap<SidebarSession, number>()

// The ages of one render, against one clock. An age's text follows from its whole minutes alone.
function ageLabels(texts: ListTexts) {
  const now = Date.now()
  let labels = ageTexts.get(texts)
  if (!labels) ageTexts.set(texts, (labels = new Map()))
  const known = labels
  return (s: SidebarSession) => {
    let time = times.get(s)
    if (time === undefined) times.set(s, (time = timeOf(s.updatedAt)))
    const minutes = Math.max(0, Math.floor((now - time) / 60_000))
    let text = known.get(minutes)
    if (text === undefined) {
      // Old sessions give many distinct minutes; a long-running window starts over now and then.
      if (known.size > 5000) known.clear()
      const ago = timeAgo(time, now)
      known.set(minutes, (text = texts.age(ago.key, ago.count)))
    }
    return text
  }
}

// The folders and their rows.
export const GroupList = memo(function GroupList({
  scrollParent,
  groups,
  filtering,
  folded,
  expanded,
  setFolded,
  setExpanded,
  activeSessionId,
  texts,
  onSwitch,
  onCreateSessionInWorkspace,
  askDelete,
  onRename,
}: GroupListProps) {
  const statusInputs = useStatusInputs()
  const channels = useAppStore(selectChannels)
  // Kept here rather than in the row, so a rename survives its row leaving the view.
  const [rename, setRename] = useState<{ sessionId: string; text: string } | null>(null)
  // The row and the folder header last under the pointer (or focused, for a header).
  const [pointedRow, setPointedRow] = useState<string | null>(null)
  const [pointedFolder, setPointedFolder] = useState<string | null>(null)
  const onEdit = useCallback(
    (sessionId: string, text: string | null) => setRename((r) => (text !== null ? { sessionId, text } : r?.sessionId === sessionId ? null : r)),
    [],
  )
  const onToggleFolder = useCallback((cwd: string) => setFolded((f) => toggle(f, cwd)), [setFolded])
  const onToggleMore = useCallback((cwd: string) => setExpanded((x) => toggle(x, cwd)), [setExpanded])
  const viewport = useViewport(scrollParent)
  // The names' tooltips: one for the whole list.
  const { root: listBox, onPointerOver: tooltipOver, hide: hideTooltip, tooltip } = useListTooltip()

  // The list's handlers read the groups of the last render; they stay the same function, so no
  // row is told of a new one.
  const latest = useRef(groups)
  useLayoutEffect(() => {
    latest.current = groups
  })
  // The title under the first press of a double click: that press may make the chat active and
  // re-sort the list, so by the second click another chat can be under the pointer.
  const firstPress = useRef<{ sessionId: string; onTitle: boolean } | null>(null)
  const sessionById = (id: string) => {
    for (const g of latest.current) for (const s of g.sessions) if (s.sessionId === id) return s
    return null
  }
  const handlers = useMemo(() => {
    const cwdOf = (target: EventTarget | null, selector: string) =>
      target instanceof Element ? target.closest(selector)?.parentElement?.dataset.cwd : undefined
    const folderOf = (target: EventTarget | null) => cwdOf(target, HEADER_SELECTOR)
    // A header folds its folder, a show-more button opens or closes it.
    const toggleAt = (target: EventTarget | null) => {
      const folder = folderOf(target)
      if (folder !== undefined) onToggleFolder(folder)
      const more = folder === undefined ? cwdOf(target, MORE_SELECTOR) : undefined
      if (more !== undefined) onToggleMore(more)
      return folder !== undefined || more !== undefined
    }
    return {
      onClick: (e: ReactMouseEvent) => {
        if (toggleAt(e.target)) return
        const hit = rowTarget(e.target)
        if (hit) onSwitch(hit.sessionId)
      },
      onMouseDown: (e: ReactMouseEvent) => {
        if (e.detail >= 2) return
        const hit = rowTarget(e.target)
        firstPress.current = hit ? { sessionId: hit.sessionId, onTitle: hit.onTitle } : null
      },
      onDoubleClick: (e: ReactMouseEvent) => {
        const hit = firstPress.current ?? rowTarget(e.target)
        firstPress.current = null
        const s = hit?.onTitle ? sessionById(hit.sessionId) : null
        if (s) onEdit(s.sessionId, sessionName(s))
      },
      onKeyDown: (e: KeyboardEvent) => {
        if ((e.key === 'Enter' || e.key === ' ') && toggleAt(e.target)) return e.preventDefault()
        const hit = e.key === 'Enter' ? rowTarget(e.target) : null
        if (hit && hit.row === e.target) onSwitch(hit.sessionId)
      },
      onPointerOver: (e: ReactPointerEvent) => {
        tooltipOver(e)
        const cwd = folderOf(e.target)
        if (cwd !== undefined) return setPointedFolder(cwd)
        const hit = rowTarget(e.target)
        if (hit) setPointedRow(hit.sessionId)
      },
      onPointerDown: hideTooltip,
      onPointerLeave: hideTooltip,
      onFocus: (e: FocusEvent) => {
        const cwd = folderOf(e.target)
        if (cwd !== undefined) setPointedFolder(cwd)
      },
    }
  }, [onToggleFolder, onToggleMore, onSwitch, onEdit, tooltipOver, hideTooltip])

  const statusOf = (s: SidebarSession): SessionStatus =>
    s.kind === 'channel' && typeof s.channelId === 'string' && s.channelId && channels
      ? channelStatusOf(statusInputs, appStore.selectChannelMembers(s.channelId))
      : sessionStatusOf(statusInputs, s.sessionId)
  const ageOf = ageLabels(texts)
  const row = (s: SidebarSession, key: string) => (
    <ListEntry
      key={key}
      kind="row"
      session={s}
      active={s.sessionId === activeSessionId}
      status={statusOf(s)}
      age={ageOf(s)}
      editing={rename?.sessionId === s.sessionId ? rename.text : null}
      pointed={pointedRow === s.sessionId}
      texts={texts.row}
      onDelete={askDelete}
      onRename={onRename}
      onEdit={onEdit}
    />
  )

  // Only the items in view are drawn (while filtering a folder may keep thousands of rows), sized by
  // the classes below. Items are keyed by their place in the list, counted round a ring a little
  // longer than the most items a view holds: a new filter rewrites the entries in view in place,
  // headers and rows alike, and a scroll by a row moves one entry from one end to the other.
  const { rem } = viewport
  const metrics = { header: 2 * rem, row: 2 * rem, more: 1.5 * rem, boxMax: viewport.halfWindow }
  const state = { filtering, folded, expanded }
  // A list now shorter than where the view stood: the browser moves the view up to its end but
  // tells us only with the next frame's scroll event, so the rows at the end are drawn now.
  const height = planList(groups, state, metrics, Infinity, Infinity).before
  const first = Math.min(viewport.first, Math.max(0, Math.floor(height / metrics.row) - viewport.rows))
  const top = (first - OVERSCAN) * metrics.row
  const bottom = (first + viewport.rows + OVERSCAN) * metrics.row
  const plan = planList(groups, state, metrics, top, bottom)
  // Items are at least 1.5 rem high (a show-more button), rows 2 rem: the band holds fewer than
  // twice its rows, and an item cut at each end.
  const ring = 2 * (viewport.rows + 2 * OVERSCAN) + 2
  return (
    <div ref={listBox} className="relative" style={{ paddingTop: plan.before, paddingBottom: plan.after }} {...handlers}>
      {plan.items.map((item) => {
        const g = item.group
        const key = `e${item.index % ring}`
        if (item.kind === 'header')
          return (
            <ListEntry
              key={key}
              kind="header"
              cwd={g.cwd}
              name={g.folderName ?? texts.otherGroup}
              count={g.totalCount}
              folded={folded.has(g.cwd)}
              pointed={pointedFolder === g.cwd}
              newChatLabel={texts.newChat}
              onCreate={onCreateSessionInWorkspace}
            />
          )
        if (item.kind === 'row') return row(item.session, key)
        if (item.kind === 'box')
          return (
            <div key={key} data-cwd={g.cwd} className="max-h-[50vh] overflow-y-auto">
              {item.rows.map((s) => row(s, s.sessionId))}
            </div>
          )
        return <ListEntry key={key} kind="more" cwd={g.cwd} hidden={item.hidden} expanded={item.expanded} texts={texts} />
      })}
      {tooltip}
    </div>
  )
})
