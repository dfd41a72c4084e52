import { ChevronDown, ChevronRight, Folder, Plus } from 'lucide-react'
import { memo, useCallback, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { Tooltip, TooltipContent, TooltipTrigger, mergeClassNames } from '../../../components/ui'
import { appStore, useAppStore, type AppState } from '../../../store'
import { channelStatusOf, sessionStatusOf, type SessionStatus } from '../status/sessionStatus'
import { useStatusInputs } from '../status/useSessionStatus'
import { SidebarSessionRow, type RowTexts } from './SidebarSessionRow'
import { listLength, listSlice, timeAgo, timeOf, visibleCount, windowRange, type SessionGroup, type SidebarSession } from './sidebarRules'

const selectChannels = (s: AppState) => s.channels.entriesByChannel

// Items drawn above and below the view, so a short scroll shows no gap before the window follows.
const OVERSCAN = 6

interface GroupListProps {
  // The sidebar's scrolling list, which a long filtered list is windowed against.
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
  // The plus button's tooltip is set up on the first hover or focus of the header (the button
  // shows only then): a list redrawn per keystroke would otherwise set one up per header each time.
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
      {cwd ? <FolderNewChat cwd={cwd} label={newChatLabel} onCreate={onCreate} withTooltip={hovered} /> : null}
    </div>
  )
})

interface FolderNewChatProps {
  cwd: string
  label: string
  onCreate: (cwd: string) => void
  withTooltip: boolean
}

const FolderNewChat = memo(function FolderNewChat({ cwd, label, onCreate, withTooltip }: FolderNewChatProps) {
  const button = (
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
  )
  return (
    <span className="hidden group-hover:block">
      {withTooltip ? (
        <Tooltip>
          <TooltipTrigger asChild>{button}</TooltipTrigger>
          <TooltipContent>{label}</TooltipContent>
        </Tooltip>
      ) : (
        button
      )}
    </span>
  )
})

// The ages of one render, against one clock: rows share a handful of texts, each translated once.
function ageLabels(t: TFunction) {
  const now = Date.now()
  const texts = new Map<string, string>()
  return (s: SidebarSession) => {
    const ago = timeAgo(timeOf(s.updatedAt), now)
    const key = `${ago.key}:${ago.count}`
    let text = texts.get(key)
    if (text === undefined) texts.set(key, (text = t(`sidebar.time.${ago.key}`, { count: ago.count })))
    return text
  }
}

interface Viewport {
  // The item at the top of the view, how many items fit, and the height of one.
  first: number
  rows: number
  itemHeight: number
}

const FIRST_VIEWPORT: Viewport = { first: 0, rows: 40, itemHeight: 32 }
const sameViewport = (a: Viewport, b: Viewport) => a.first === b.first && a.rows === b.rows && a.itemHeight === b.itemHeight

// Where the view of the scrolling list stands, in items; the windowed column starts at the top of
// the list. It is measured on scroll and resize, where the layout is fresh, never while a keystroke
// renders, and it changes only when the view crosses an item's edge. Unfiltered, nothing depends
// on it, so scrolling then renders nothing.
function useViewport(scrollParent: HTMLElement | null, active: boolean): Viewport {
  const latest = useRef(FIRST_VIEWPORT)
  const subscribe = useCallback(
    (notify: () => void) => {
      if (!scrollParent) return () => {}
      let itemHeight = latest.current.itemHeight
      const measure = () => {
        const rows = Math.ceil(scrollParent.clientHeight / itemHeight) + 1
        const next = { first: Math.max(0, Math.floor(scrollParent.scrollTop / itemHeight)), rows, itemHeight }
        if (sameViewport(next, latest.current)) return
        latest.current = next
        notify()
      }
      // Rows and headers are 2rem high.
      const resized = () => {
        itemHeight = 2 * (parseFloat(getComputedStyle(document.documentElement).fontSize) || 16)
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
  return useSyncExternalStore(subscribe, () => (active ? latest.current : FIRST_VIEWPORT))
}

// The folders and their rows; typing in the filter field alone does not render it again.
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
  const viewport = useViewport(scrollParent, filtering)

  const rowTexts = useMemo<RowTexts>(
    () => ({ channel: t('sidebar.channelLabel'), deleteChat: t('sidebar.deleteChat'), members: (count) => t('sidebar.channelMembers', { count }) }),
    [t],
  )
  const otherName = t('sidebar.otherGroup')
  const newChatLabel = t('sidebar.newChat')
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
  const row = (s: SidebarSession, key?: string) => (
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

  // While filtering every match is kept, thousands of rows at a time. Slots are keyed by their
  // place in the column, so a new filter rewrites the rows in view rather than replacing them.
  if (filtering) {
    const count = listLength(groups, folded)
    const { start, end } = windowRange(viewport.first, viewport.rows, count, OVERSCAN)
    const h = viewport.itemHeight
    return (
      <div className="relative" style={{ height: count * h }}>
        {listSlice(groups, folded, start, end).map((item, i) => (
          <div key={start + i} className="absolute inset-x-0 h-8" style={{ top: (start + i) * h }}>
            {item.session ? row(item.session) : <div className="pt-1" data-cwd={item.group.cwd}>{header(item.group)}</div>}
          </div>
        ))}
      </div>
    )
  }
  return (
    <>
      {groups.map((g) => {
        const isFolded = folded.has(g.cwd)
        const isExpanded = expanded.has(g.cwd)
        const visible = visibleCount(g, false)
        const hidden = g.sessions.length - visible
        const rows = isExpanded ? g.sessions : g.sessions.slice(0, visible)
        return (
          <div key={g.cwd} data-testid="sidebar-group" data-cwd={g.cwd} className="mb-1">
            {header(g)}
            {isFolded ? null : (
              <>
                <div className={mergeClassNames(isExpanded && 'max-h-[50vh] overflow-y-auto')}>{rows.map((s) => row(s, s.sessionId))}</div>
                {hidden > 0 ? (
                  <button
                    type="button"
                    onClick={() => setExpanded((x) => toggle(x, g.cwd))}
                    className="w-full cursor-pointer rounded-md px-2 py-1 text-left text-xs text-muted-foreground hover:bg-accent/50"
                  >
                    {isExpanded ? t('sidebar.showLess') : t('sidebar.showMore', { count: hidden })}
                  </button>
                ) : null}
              </>
            )}
          </div>
        )
      })}
    </>
  )
})
