import { ChevronDown, ChevronRight, Folder, Plus } from 'lucide-react'
import { memo, useCallback, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { Tooltip, TooltipContent, TooltipTrigger } from '../../../components/ui'
import { appStore, useAppStore, type AppState } from '../../../store'
import { channelStatusOf, sessionStatusOf, type SessionStatus } from '../status/sessionStatus'
import { useStatusInputs } from '../status/useSessionStatus'
import { SidebarSessionRow, type RowTexts } from './SidebarSessionRow'
import { planList, timeAgo, timeOf, type SessionGroup, type SidebarSession } from './sidebarRules'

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

interface HeaderProps {
  cwd: string
  name: string
  count: number
  folded: boolean
  newChatLabel: string
  onToggle: (cwd: string) => void
  onCreate: (cwd: string) => void
}

// Icons are built once: a header or row drawn again then leaves them alone.
const FOLDED = <ChevronRight className="size-3.5" />
const OPEN = <ChevronDown className="size-3.5" />
const FOLDER = <Folder className="size-3.5" />
const PLUS = <Plus className="size-3.5" />

// Plain values only, so a header whose folder and count stay the same is not drawn again as the
// filter changes.
const GroupHeader = memo(function GroupHeader({ cwd, name, count, folded, newChatLabel, onToggle, onCreate }: HeaderProps) {
  // The plus button and its tooltip are made on the first hover or focus of the header (the button
  // shows only then): a list redrawn per keystroke would otherwise make them for every header.
  const [hovered, setHovered] = useState(false)
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return
    e.preventDefault()
    onToggle(cwd)
  }
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={() => onToggle(cwd)}
      onKeyDown={onKeyDown}
      onPointerEnter={hovered ? undefined : () => setHovered(true)}
      onFocus={hovered ? undefined : () => setHovered(true)}
      className="group flex h-7 cursor-pointer items-center gap-1 rounded-md px-1 text-xs text-muted-foreground hover:bg-accent/50"
    >
      {folded ? FOLDED : OPEN}
      {FOLDER}
      <span className="min-w-0 flex-1 truncate font-medium" title={cwd}>
        {name}
      </span>
      <span data-testid="group-count" className="group-hover:hidden">
        {count}
      </span>
      {cwd && hovered ? <FolderNewChat cwd={cwd} label={newChatLabel} onCreate={onCreate} /> : null}
    </div>
  )
})

const FolderNewChat = memo(function FolderNewChat({ cwd, label, onCreate }: { cwd: string; label: string; onCreate: (cwd: string) => void }) {
  return (
    <span className="hidden group-hover:block">
      <Tooltip>
        <TooltipTrigger asChild>
          <button
            type="button"
            aria-label={label}
            onClick={(e) => {
              e.stopPropagation()
              onCreate(cwd)
            }}
            className="cursor-pointer rounded p-0.5 hover:bg-muted"
          >
            {PLUS}
          </button>
        </TooltipTrigger>
        <TooltipContent>{label}</TooltipContent>
      </Tooltip>
    </span>
  )
})

// Translating is slow next to drawing a row, and rows share a handful of age texts: each text is
// translated once per language (each language has its own translate function).
const ageTexts = new WeakMap<TFunction, Map<string, string>>()

// The ages of one render, against one clock.
function ageLabels(t: TFunction) {
  const now = Date.now()
  let texts = ageTexts.get(t)
  if (!texts) ageTexts.set(t, (texts = new Map()))
  const known = texts
  return (s: SidebarSession) => {
    const ago = timeAgo(timeOf(s.updatedAt), now)
    const key = `${ago.key}:${ago.count}`
    let text = known.get(key)
    if (text === undefined) known.set(key, (text = t(`sidebar.time.${ago.key}`, { count: ago.count })))
    return text
  }
}

interface Viewport {
  // The row at the top of the view and how many rows fit, counted in row heights from the list's
  // top; the root font size the heights are made of, and the height of half the window.
  first: number
  rows: number
  rem: number
  halfWindow: number
}

const FIRST_VIEWPORT: Viewport = { first: 0, rows: 30, rem: 16, halfWindow: 400 }
const sameViewport = (a: Viewport, b: Viewport) => a.first === b.first && a.rows === b.rows && a.rem === b.rem && a.halfWindow === b.halfWindow

// Where the view of the scrolling list stands; the list starts at the top of the scrolling
// content. It is measured on scroll and resize, where the layout is fresh, never while a keystroke
// renders, and it changes only when the view crosses a row's edge.
function useViewport(scrollParent: HTMLElement | null): Viewport {
  const latest = useRef(FIRST_VIEWPORT)
  const subscribe = useCallback(
    (notify: () => void) => {
      if (!scrollParent) return () => {}
      let { rem, halfWindow } = latest.current
      const measure = () => {
        const row = 2 * rem
        const next = { first: Math.max(0, Math.floor(scrollParent.scrollTop / row)), rows: Math.ceil(scrollParent.clientHeight / row) + 1, rem, halfWindow }
        if (sameViewport(next, latest.current)) return
        latest.current = next
        notify()
      }
      const resized = () => {
        rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16
        halfWindow = window.innerHeight / 2
        measure()
      }
      resized()
      scrollParent.addEventListener('scroll', measure, { passive: true })
      const observer = new ResizeObserver(resized)
      observer.observe(scrollParent)
      return () => {
        scrollParent.removeEventListener('scroll', measure)
        observer.disconnect()
      }
    },
    [scrollParent],
  )
  return useSyncExternalStore(subscribe, () => latest.current)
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
  onSwitch,
  onCreateSessionInWorkspace,
  askDelete,
  onRename,
}: GroupListProps) {
  const { t } = useTranslation()
  const statusInputs = useStatusInputs()
  const channels = useAppStore(selectChannels)
  // Kept here rather than in the row, so a rename survives its row leaving the view.
  const [rename, setRename] = useState<{ sessionId: string; text: string } | null>(null)
  const onEdit = useCallback(
    (sessionId: string, text: string | null) => setRename((r) => (text !== null ? { sessionId, text } : r?.sessionId === sessionId ? null : r)),
    [],
  )
  const onToggleFolder = useCallback((cwd: string) => setFolded((f) => toggle(f, cwd)), [setFolded])
  const viewport = useViewport(scrollParent)

  const rowTexts = useMemo<RowTexts>(
    () => ({ channel: t('sidebar.channelLabel'), deleteChat: t('sidebar.deleteChat'), members: (count) => t('sidebar.channelMembers', { count }) }),
    [t],
  )
  const { otherName, newChatLabel } = useMemo(() => ({ otherName: t('sidebar.otherGroup'), newChatLabel: t('sidebar.newChat') }), [t])
  const statusOf = (s: SidebarSession): SessionStatus =>
    s.kind === 'channel' && typeof s.channelId === 'string' && s.channelId && channels
      ? channelStatusOf(statusInputs, appStore.selectChannelMembers(s.channelId))
      : sessionStatusOf(statusInputs, s.sessionId)
  const ageOf = ageLabels(t)
  const header = (g: SessionGroup) => (
    <GroupHeader
      cwd={g.cwd}
      name={g.folderName ?? otherName}
      count={g.totalCount}
      folded={folded.has(g.cwd)}
      newChatLabel={newChatLabel}
      onToggle={onToggleFolder}
      onCreate={onCreateSessionInWorkspace}
    />
  )
  const row = (s: SidebarSession, key: string) => (
    <SidebarSessionRow
      key={key}
      session={s}
      active={s.sessionId === activeSessionId}
      status={statusOf(s)}
      age={ageOf(s)}
      editing={rename?.sessionId === s.sessionId ? rename.text : null}
      texts={rowTexts}
      onSwitch={onSwitch}
      onDelete={askDelete}
      onRename={onRename}
      onEdit={onEdit}
    />
  )

  // Only the items in view are drawn (while filtering a folder may keep thousands of rows), sized by
  // the classes below. Items are keyed by their slot, so a new filter rewrites the headers and rows
  // in view rather than replacing them, even where folders move.
  const { rem } = viewport
  const metrics = { header: 2 * rem, row: 2 * rem, more: 1.5 * rem, boxMax: viewport.halfWindow }
  const top = (viewport.first - OVERSCAN) * metrics.row
  const bottom = (viewport.first + viewport.rows + OVERSCAN) * metrics.row
  const plan = planList(groups, { filtering, folded, expanded }, metrics, top, bottom)
  return (
    <div style={{ paddingTop: plan.before, paddingBottom: plan.after }}>
      {plan.items.map((item) => {
        const g = item.group
        if (item.kind === 'header')
          return (
            <div key={`h${item.slot}`} data-testid="sidebar-group" data-cwd={g.cwd} className="pt-1">
              {header(g)}
            </div>
          )
        if (item.kind === 'row') return row(item.session, `r${item.slot}`)
        if (item.kind === 'box')
          return (
            <div key={`b${item.slot}`} data-cwd={g.cwd} className="max-h-[50vh] overflow-y-auto">
              {item.rows.map((s) => row(s, s.sessionId))}
            </div>
          )
        return (
          <div key={`m${item.slot}`} data-cwd={g.cwd}>
            <button
              type="button"
              onClick={() => setExpanded((x) => toggle(x, g.cwd))}
              className="flex h-6 w-full cursor-pointer items-center rounded-md px-2 text-left text-xs text-muted-foreground hover:bg-accent/50"
            >
              {item.expanded ? t('sidebar.showLess') : t('sidebar.showMore', { count: item.hidden })}
            </button>
          </div>
        )
      })}
    </div>
  )
})
