import { AlarmClock, Archive, ChevronDown, ChevronRight, Folder, PanelLeftClose, PanelLeftOpen, Plus, Search, Settings, Users, X } from 'lucide-react'
import { Fragment, memo, useCallback, useDeferredValue, useMemo, useRef, useState, type KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { Virtuoso } from 'react-virtuoso'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { settingsDialogStore } from '../../../store'
import { readKey, writeKey, browserStorage } from '../../../store/safeStorage'
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  IconButton,
  mergeClassNames,
} from '../../../components/ui'
import { SidebarUpdateButton } from '../../updates'
import { appStore, triggersDialogStore, useAppStore, type AppState } from '../../../store'
import { channelStatusOf, sessionStatusOf, type SessionStatus } from '../status/sessionStatus'
import { useStatusInputs } from '../status/useSessionStatus'
import { isPendingTabId } from '../tabs/chatTabsRules'
import { useChatTabsState } from '../tabs/useChatTabsState'
import { ConnectionIssueNotice } from './ConnectionIssueNotice'
import {
  MAX_SIDEBAR_WIDTH,
  MIN_SIDEBAR_WIDTH,
  SIDEBAR_WIDTH_KEY,
  clampSidebarWidth,
  filterGroups,
  orderSessions,
  highlightMatches,
  timeAgo,
  timeOf,
  visibleCount,
  type SessionGroup,
  type SidebarSession,
} from './sidebarRules'

const selectChannels = (s: AppState) => s.channels.entriesByChannel
import { SidebarSessionRow, type RowTexts } from './SidebarSessionRow'
import { useArchivedChannels } from './useArchivedChannels'
import { useResizableWidth } from './useResizableWidth'

export interface SidebarProps {
  sessions: readonly SidebarSession[]
  activeSessionId: string | null
  onNewChat: () => void
  onSwitchSession: (id: string) => void
  onDeleteSession: (id: string) => void
  onDeleteChannel: (channelId: string) => void
  onRenameSession: (id: string, title: string) => void
  onCreateSessionInWorkspace: (cwd: string) => void
  onToggleCollapse?: () => void
  collapsed?: boolean
  toggleShortcutHint?: string
}

interface SearchHit {
  sessionId: string
  title?: string
  snippet?: string
  hitCount?: number
}

type PendingDelete = { route: 'session' | 'channel'; sessionId: string; channelId?: string }

function iconButton(label: string, onClick: () => void, icon: React.ReactNode, side: 'right' | 'bottom' = 'bottom') {
  return (
    <IconButton label={label} onClick={onClick} side={side} className="size-8 shrink-0">
      {icon}
    </IconButton>
  )
}

export const Sidebar = memo(function Sidebar(props: SidebarProps) {
  const { t } = useTranslation()
  const { collapsed = false, toggleShortcutHint = '' } = props
  const tabs = useChatTabsState()
  const openIds = useMemo(() => {
    const ids = new Set<string>()
    for (const list of Object.values(tabs.workspaces)) for (const id of list) if (!isPendingTabId(id)) ids.add(id)
    return ids
  }, [tabs.workspaces])
  const [filter, setFilter] = useState('')
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set())
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set())
  const [archivedOpen, setArchivedOpen] = useState(false)
  const [search, setSearch] = useState<{ hits: SearchHit[] | null; running: boolean; query: string }>({ hits: null, running: false, query: '' })
  const searchGeneration = useRef(0)
  const [width, setWidth] = useState(() => clampSidebarWidth(readKey(browserStorage(), SIDEBAR_WIDTH_KEY)))
  const [pendingDelete, setPendingDelete] = useState<PendingDelete | null>(null)
  const [listElement, setListElement] = useState<HTMLDivElement | null>(null)
  const archived = useArchivedChannels()
  const resize = useResizableWidth({
    initialWidth: width,
    minWidth: MIN_SIDEBAR_WIDTH,
    maxWidth: MAX_SIDEBAR_WIDTH,
    edge: 'right',
    onResize: setWidth,
    onResizeEnd: (w) => writeKey(browserStorage(), SIDEBAR_WIDTH_KEY, String(w)),
  })

  const sessions = props.sessions
  // The field follows every keystroke at once; a long list catches up without blocking the typing.
  const listFilter = useDeferredValue(filter)
  const filtering = listFilter.trim() !== ''
  const ordered = useMemo(() => orderSessions(Array.isArray(sessions) ? sessions : [], openIds, props.activeSessionId), [sessions, openIds, props.activeSessionId])
  const groups = useMemo(() => filterGroups(ordered, openIds, listFilter), [ordered, openIds, listFilter])

  const resetSearch = () => {
    searchGeneration.current += 1
    setSearch({ hits: null, running: false, query: '' })
  }
  const runSearch = () => {
    const query = filter.trim()
    if (!query) return
    const mine = ++searchGeneration.current
    setSearch({ hits: null, running: true, query })
    bridge.invoke<{ hits?: unknown }>(rpcChannels.search.messages, { query }).then(
      (result) => {
        if (mine !== searchGeneration.current) return
        const hits = Array.isArray(result?.hits) ? (result.hits as SearchHit[]).filter((h) => h && typeof h.sessionId === 'string') : []
        setSearch({ hits, running: false, query })
      },
      (error) => {
        if (mine !== searchGeneration.current) return
        console.error('[sidebar] message search failed:', error)
        setSearch({ hits: [], running: false, query })
      },
    )
  }
  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing || e.keyCode === 229) return
    if (e.key === 'Enter') runSearch()
    else if (e.key === 'Escape') {
      setFilter('')
      resetSearch()
    }
  }

  const confirmDelete = () => {
    const d = pendingDelete
    setPendingDelete(null)
    if (!d) return
    const entry = (Array.isArray(sessions) ? sessions : []).find((s) => s.sessionId === d.sessionId)
    if (!entry) return
    if (d.route === 'channel') {
      if (entry.kind === 'channel' && entry.channelId === d.channelId && d.channelId) props.onDeleteChannel(d.channelId)
    } else if (entry.kind !== 'channel') props.onDeleteSession(d.sessionId)
  }
  const askDelete = useCallback((s: SidebarSession) =>
    setPendingDelete(
      s.kind === 'channel'
        ? { route: 'channel', sessionId: s.sessionId, channelId: typeof s.channelId === 'string' ? s.channelId : undefined }
        : { route: 'session', sessionId: s.sessionId },
    ), [])
  const { onRenameSession } = props
  const onRename = useCallback((s: SidebarSession, title: string) => onRenameSession(s.sessionId, title), [onRenameSession])

  const collapseLabel = t(collapsed ? 'sidebar.expand' : 'sidebar.collapse') + toggleShortcutHint
  const settings = () => settingsDialogStore.open(null)

  const deleteDialog = (
    <Dialog open={pendingDelete !== null} onOpenChange={(open) => !open && setPendingDelete(null)}>
      <DialogContent className="max-w-sm">
        <DialogHeader>
          <DialogTitle>{t(`sidebar.deleteConfirm.${pendingDelete?.route ?? 'session'}.title`)}</DialogTitle>
          <DialogDescription>{t(`sidebar.deleteConfirm.${pendingDelete?.route ?? 'session'}.description`)}</DialogDescription>
        </DialogHeader>
        <DialogFooter className="gap-2">
          <Button variant="outline" onClick={() => setPendingDelete(null)}>
            {t('sidebar.deleteConfirm.cancel')}
          </Button>
          <Button variant="destructive" onClick={confirmDelete}>
            {t(`sidebar.deleteConfirm.${pendingDelete?.route ?? 'session'}.confirm`)}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )

  if (collapsed) {
    return (
      <aside data-testid="sidebar" data-collapsed="true" className="flex w-12 shrink-0 flex-col items-center gap-1 border-r border-border py-2">
        {iconButton(t('sidebar.newChat'), props.onNewChat, <Plus className="size-4" />, 'right')}
        {props.onToggleCollapse ? iconButton(collapseLabel, props.onToggleCollapse, <PanelLeftOpen className="size-4" />, 'right') : null}
        <div className="flex-1" />
        <ConnectionIssueNotice collapsed />
        <div className="w-10 overflow-hidden [&_span]:hidden">
          <SidebarUpdateButton />
        </div>
        {iconButton(t('sidebar.settings'), settings, <Settings className="size-4" />, 'right')}
        {deleteDialog}
      </aside>
    )
  }

  return (
    <aside
      data-testid="sidebar"
      data-collapsed="false"
      style={{ width }}
      className={mergeClassNames('relative flex shrink-0 flex-col border-r border-border', !resize.isResizing && 'transition-[width] duration-200 ease-in-out')}
    >
      <div className="flex items-center gap-1 p-2">
        <Button variant="outline" size="sm" className="flex-1" onClick={props.onNewChat}>
          {t('sidebar.newChatButton')}
        </Button>
        {iconButton(t('sidebar.triggers'), () => triggersDialogStore.open(), <AlarmClock className="size-4" />)}
        {props.onToggleCollapse ? iconButton(collapseLabel, props.onToggleCollapse, <PanelLeftClose className="size-4" />) : null}
      </div>
      <div className="relative px-2 pb-2">
        <Search className="pointer-events-none absolute left-4 top-2 size-4 text-muted-foreground" />
        <input
          data-testid="sidebar-search"
          value={filter}
          placeholder={t('sidebar.search.placeholder')}
          onChange={(e) => {
            setFilter(e.target.value)
            if (search.hits !== null || search.running) resetSearch()
          }}
          onKeyDown={onSearchKey}
          className="h-8 w-full rounded-md border border-input bg-transparent pl-8 pr-7 text-sm outline-none placeholder:text-muted-foreground"
        />
        {filter ? (
          <button
            type="button"
            title={t('sidebar.search.clear')}
            aria-label={t('sidebar.search.clear')}
            onClick={() => {
              setFilter('')
              resetSearch()
            }}
            className="absolute right-3.5 top-2 cursor-pointer text-muted-foreground"
          >
            <X className="size-4" />
          </button>
        ) : null}
      </div>
      <div ref={setListElement} data-testid="sidebar-list" data-filter={listFilter} className="min-h-0 flex-1 overflow-y-auto px-2">
        <GroupList
          scrollParent={listElement}
          groups={groups}
          filtering={filtering}
          folded={folded}
          expanded={expanded}
          setFolded={setFolded}
          setExpanded={setExpanded}
          activeSessionId={props.activeSessionId}
          onSwitch={props.onSwitchSession}
          onCreateSessionInWorkspace={props.onCreateSessionInWorkspace}
          askDelete={askDelete}
          onRename={onRename}
        />
        {archived.length > 0 ? (
          <div className="mb-1">
            <button type="button" onClick={() => setArchivedOpen((o) => !o)} className="flex h-7 w-full cursor-pointer items-center gap-1 rounded-md px-1 text-xs text-muted-foreground hover:bg-accent/50">
              {archivedOpen ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
              <Archive className="size-3.5" />
              <span className="flex-1 text-left font-medium">{t('sidebar.archived.title')}</span>
              <span>{archived.length}</span>
            </button>
            {archivedOpen
              ? archived.map((c) => (
                  <div key={c.channelId} className="group flex h-8 items-center gap-2 rounded-md px-2 text-sm hover:bg-accent/50">
                    <Users className="size-3.5 shrink-0 text-muted-foreground" />
                    <span className="min-w-0 flex-1 truncate" title={c.name}>
                      {c.name}
                    </span>
                    <button
                      type="button"
                      onClick={() =>
                        bridge.invoke(rpcChannels.team.unarchive, { channelId: c.channelId }).catch((error) => console.error('[sidebar] unarchive failed:', error))
                      }
                      className="hidden cursor-pointer text-xs text-muted-foreground hover:text-foreground group-hover:block"
                    >
                      {t('sidebar.archived.unarchive')}
                    </button>
                  </div>
                ))
              : null}
          </div>
        ) : null}
        {filtering ? (
          <div data-testid="content-search" className="mb-2 border-t border-border pt-2 text-xs">
            {search.hits === null || search.query !== filter.trim() ? (
              search.running ? null : (
                <button type="button" onClick={runSearch} className="w-full cursor-pointer rounded-md px-2 py-1 text-left hover:bg-accent/50">
                  {t('sidebar.search.inMessages', { query: filter.trim() })}
                </button>
              )
            ) : null}
            {search.running ? <div className="px-2 py-1 text-muted-foreground">{t('sidebar.search.searching')}</div> : null}
            {search.hits !== null && !search.running ? (
              <>
                <div className="px-2 py-1 font-medium text-muted-foreground">{t('sidebar.search.results', { count: search.hits.length })}</div>
                {search.hits.length === 0 ? <div className="px-2 py-1 text-muted-foreground">{t('sidebar.search.noResults')}</div> : null}
                {search.hits.map((hit) => (
                  <button
                    key={hit.sessionId}
                    type="button"
                    data-testid="search-hit"
                    onClick={() => props.onSwitchSession(hit.sessionId)}
                    className="flex w-full cursor-pointer flex-col items-start gap-0.5 rounded-md px-2 py-1 text-left hover:bg-accent/50"
                  >
                    <span className="flex w-full gap-1 text-sm">
                      <span className="truncate">{hit.title ?? ''}</span>
                      {typeof hit.hitCount === 'number' && hit.hitCount > 1 ? <span className="text-muted-foreground">{hit.hitCount}</span> : null}
                    </span>
                    <span className="line-clamp-2 text-muted-foreground">
                      {highlightMatches(String(hit.snippet ?? ''), search.query).map((part, i) => (
                        <Fragment key={i}>{part.match ? <mark className="bg-yellow-300/60 text-foreground">{part.text}</mark> : part.text}</Fragment>
                      ))}
                    </span>
                  </button>
                ))}
              </>
            ) : null}
          </div>
        ) : null}
      </div>
      <ConnectionIssueNotice />
      <div className="flex items-center gap-1 border-t border-border p-2">
        <button type="button" onClick={settings} className="flex h-8 flex-1 cursor-pointer items-center gap-1.5 rounded-md px-2 text-sm hover:bg-accent">
          <Settings className="size-4" />
          {t('sidebar.settings')}
        </button>
      </div>
      <div className="px-2 pb-2 empty:hidden">
        <SidebarUpdateButton />
      </div>
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize sidebar"
        aria-valuemin={MIN_SIDEBAR_WIDTH}
        aria-valuemax={MAX_SIDEBAR_WIDTH}
        aria-valuenow={Math.round(width)}
        onPointerDown={resize.onPointerDown}
        className="group absolute -right-1 top-0 z-10 flex h-full w-2 cursor-col-resize justify-center"
      >
        <div className={mergeClassNames('h-full w-px bg-transparent group-hover:bg-primary', resize.isResizing && 'bg-primary')} />
      </div>
      {deleteDialog}
    </aside>
  )
})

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

type FlatItem = { key: string; group: SessionGroup; session?: undefined } | { key: string; session: SidebarSession; group?: undefined }

// While filtering every match is kept, thousands of rows at a time: the list is then flattened into
// folder headers and rows and only what is in view is drawn.
function flatten(groups: SessionGroup[], folded: ReadonlySet<string>): FlatItem[] {
  const items: FlatItem[] = []
  for (const g of groups) {
    items.push({ key: `g:${g.cwd}`, group: g })
    if (!folded.has(g.cwd)) for (const s of g.sessions) items.push({ key: `s:${s.sessionId}`, session: s })
  }
  return items
}

const INITIAL_WINDOW = 40

// The folders and their rows; typing in the filter field alone does not render it again.
const GroupList = memo(function GroupList({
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
  const statusOf = (s: SidebarSession): SessionStatus =>
    s.kind === 'channel' && typeof s.channelId === 'string' && s.channelId && channels
      ? channelStatusOf(statusInputs, appStore.selectChannelMembers(s.channelId))
      : sessionStatusOf(statusInputs, s.sessionId)
  const rowTexts = useMemo<RowTexts>(
    () => ({ channel: t('sidebar.channelLabel'), deleteChat: t('sidebar.deleteChat'), members: (count) => t('sidebar.channelMembers', { count }) }),
    [t],
  )
  const now = Date.now()
  const ageOf = (s: SidebarSession) => {
    const ago = timeAgo(timeOf(s.updatedAt), now)
    return t(`sidebar.time.${ago.key}`, { count: ago.count })
  }
  const header = (g: SessionGroup, isFolded: boolean) => (
    <div
      role="button"
      tabIndex={0}
      onClick={() => setFolded((f) => toggle(f, g.cwd))}
      onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), setFolded((f) => toggle(f, g.cwd)))}
      className="group flex h-7 cursor-pointer items-center gap-1 rounded-md px-1 text-xs text-muted-foreground hover:bg-accent/50"
    >
      {isFolded ? <ChevronRight className="size-3.5" /> : <ChevronDown className="size-3.5" />}
      <Folder className="size-3.5" />
      <span className="min-w-0 flex-1 truncate font-medium" title={g.cwd}>
        {g.folderName ?? t('sidebar.otherGroup')}
      </span>
      <span data-testid="group-count" className="group-hover:hidden">
        {g.totalCount}
      </span>
      {g.cwd ? (
        <span className="hidden group-hover:block">
          <IconButton
            bare
            label={t('sidebar.newChat')}
            onClick={(e) => {
              e.stopPropagation()
              onCreateSessionInWorkspace(g.cwd)
            }}
            className="cursor-pointer rounded p-0.5 hover:bg-muted"
          >
            <Plus className="size-3.5" />
          </IconButton>
        </span>
      ) : null}
    </div>
  )
  const row = (s: SidebarSession) => (
    <SidebarSessionRow
      key={s.sessionId}
      session={s}
      active={s.sessionId === activeSessionId}
      status={statusOf(s)}
      age={ageOf(s)}
      texts={rowTexts}
      onSwitch={onSwitch}
      onDelete={askDelete}
      onRename={onRename}
    />
  )
  const items = useMemo(() => (filtering ? flatten(groups, folded) : null), [filtering, groups, folded])
  if (items && scrollParent) {
    return (
      <Virtuoso
        customScrollParent={scrollParent}
        data={items}
        initialItemCount={Math.min(items.length, INITIAL_WINDOW)}
        computeItemKey={(_, item) => item.key}
        itemContent={(_, item) =>
          item.group ? (
            <div className="pt-1" data-cwd={item.group.cwd}>
              {header(item.group, folded.has(item.group.cwd))}
            </div>
          ) : (
            row(item.session)
          )
        }
      />
    )
  }
  return (
    <>
      {groups.map((g) => {
        const isFolded = folded.has(g.cwd)
        const isExpanded = expanded.has(g.cwd)
        const visible = visibleCount(g, filtering)
        const hidden = g.sessions.length - visible
        const rows = isExpanded ? g.sessions : g.sessions.slice(0, visible)
        return (
          <div key={g.cwd} data-testid="sidebar-group" data-cwd={g.cwd} className="mb-1">
            {header(g, isFolded)}
            {isFolded ? null : (
              <>
                <div className={mergeClassNames(isExpanded && 'max-h-[50vh] overflow-y-auto')}>
                  {rows.map(row)}
                </div>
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
