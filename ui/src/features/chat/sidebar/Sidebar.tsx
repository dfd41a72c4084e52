import { AlarmClock, Archive, ChevronDown, ChevronRight, PanelLeftClose, PanelLeftOpen, Plus, Search, Settings, Users, X } from 'lucide-react'
import { Fragment, memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { settingsDialogStore } from '../../../store'
import { readKey, writeKey, browserStorage } from '../../../store/safeStorage'
import {
  Button,
  ConfirmDialog,
  IconButton,
  mergeClassNames,
} from '../../../components/ui'
import { SidebarUpdateButton } from '../../updates'
import { triggersDialogStore } from '../../../store'
import { isPendingTabId } from '../tabs/chatTabsRules'
import { useChatTabsState } from '../tabs/useChatTabsState'
import { ConnectionIssueNotice } from './ConnectionIssueNotice'
import {
  MAX_SIDEBAR_WIDTH,
  MIN_SIDEBAR_WIDTH,
  SIDEBAR_WIDTH_KEY,
  clampSidebarWidth,
  SessionFilter,
  orderSessions,
  highlightMatches,
  type SidebarSession,
} from './sidebarRules'
import { GroupList, type ListTexts } from './GroupList'
import { useArchivedChannels } from './useArchivedChannels'
import { useResizableWidth } from './useResizableWidth'
import { textOf } from '../../../lib/text'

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

const SEARCH_ICON = <Search className="pointer-events-none absolute left-4 top-2 size-4 text-muted-foreground" />
const CLEAR_ICON = <X className="size-4" />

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
  const [archivedOpen, setArchivedOpen] = useState(false)
  const [width, setWidth] = useState(() => clampSidebarWidth(readKey(browserStorage(), SIDEBAR_WIDTH_KEY)))
  const [pendingDelete, setPendingDelete] = useState<PendingDelete | null>(null)
  const archived = useArchivedChannels()
  const resize = useResizableWidth({
    initialWidth: width,
    minWidth: MIN_SIDEBAR_WIDTH,
    maxWidth: MAX_SIDEBAR_WIDTH,
    edge: 'right',
    onResize: setWidth,
    onResizeEnd: storeWidth,
  })

  const sessions = props.sessions
  const { onDeleteChannel, onDeleteSession } = props
  const confirmDelete = useCallback(() => {
    const d = pendingDelete
    setPendingDelete(null)
    if (!d) return
    const entry = (Array.isArray(sessions) ? sessions : []).find((s) => s.sessionId === d.sessionId)
    if (!entry) return
    if (d.route === 'channel') {
      if (entry.kind === 'channel' && entry.channelId === d.channelId && d.channelId) onDeleteChannel(d.channelId)
    } else if (entry.kind !== 'channel') onDeleteSession(d.sessionId)
  }, [pendingDelete, sessions, onDeleteChannel, onDeleteSession])
  const cancelDelete = useCallback(() => setPendingDelete(null), [])
  const askDelete = useCallback((s: SidebarSession) =>
    setPendingDelete(
      s.kind === 'channel'
        ? { route: 'channel', sessionId: s.sessionId, channelId: typeof s.channelId === 'string' ? s.channelId : undefined }
        : { route: 'session', sessionId: s.sessionId },
    ), [])
  const { onRenameSession } = props
  const onRename = useCallback((s: SidebarSession, title: string) => onRenameSession(s.sessionId, title), [onRenameSession])

  // Translated once per language rather than on every keystroke.
  const collapseLabel = useMemo(() => t(collapsed ? 'sidebar.expand' : 'sidebar.collapse') + toggleShortcutHint, [t, collapsed, toggleShortcutHint])
  const texts = useMemo(() => filterTexts(t), [t])

  const deleteDialog = <DeleteConfirm pending={pendingDelete} onCancel={cancelDelete} onConfirm={confirmDelete} />

  if (collapsed) {
    return (
      <aside data-testid="sidebar" data-collapsed="true" className="flex w-12 shrink-0 flex-col items-center gap-1 border-r border-border py-2">
        {iconButton(t('sidebar.newChat'), props.onNewChat, <Plus className="size-4" />, 'right')}
        {props.onToggleCollapse ? iconButton(collapseLabel, props.onToggleCollapse, <PanelLeftOpen className="size-4" />, 'right') : null}
        <div className="flex-1" />
        <ConnectionIssueNotice collapsed />
        <SidebarUpdateButton collapsed />
        {iconButton(t('sidebar.settings'), openSettings, <Settings className="size-4" />, 'right')}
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
      <TopRow onNewChat={props.onNewChat} collapseLabel={collapseLabel} onToggleCollapse={props.onToggleCollapse} />
      <FilteredList
        sessions={sessions}
        openIds={openIds}
        activeSessionId={props.activeSessionId}
        texts={texts}
        onSwitchSession={props.onSwitchSession}
        onCreateSessionInWorkspace={props.onCreateSessionInWorkspace}
        askDelete={askDelete}
        onRename={onRename}
        archived={<ArchivedSection archived={archived} open={archivedOpen} setOpen={setArchivedOpen} />}
      />
      <SidebarFooter />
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

interface FilterTexts {
  list: ListTexts
  placeholder: string
  clear: string
  // The search button's text goes around the query.
  beforeQuery: string
  afterQuery: string
  searching: string
  results: (count: number) => string
  noResults: string
  empty: string
}

// A text with a count, translated once per count.
function counted(make: (count: number) => string) {
  const known = new Map<number, string>()
  return (count: number) => {
    let text = known.get(count)
    if (text === undefined) known.set(count, (text = make(count)))
    return text
  }
}

function filterTexts(t: TFunction): FilterTexts {
  // The query goes between the two halves of the search button's text.
  const [beforeQuery, afterQuery = ''] = t('sidebar.search.inMessages', { query: '\u0000' }).split('\u0000')
  return {
    list: {
      row: { channel: t('sidebar.channelLabel'), deleteChat: t('sidebar.deleteChat'), members: counted((count) => t('sidebar.channelMembers', { count })) },
      otherGroup: t('sidebar.otherGroup'),
      newChat: t('sidebar.newChat'),
      showLess: t('sidebar.showLess'),
      showMore: counted((count) => t('sidebar.showMore', { count })),
      age: (key, count) => t(`sidebar.time.${key}`, { count }),
    },
    placeholder: t('sidebar.search.placeholder'),
    empty: t('sidebar.emptyList'),
    clear: t('sidebar.search.clear'),
    beforeQuery,
    afterQuery,
    searching: t('sidebar.search.searching'),
    results: (count) => t('sidebar.search.results', { count }),
    noResults: t('sidebar.search.noResults'),
  }
}

interface SearchState {
  hits: SearchHit[] | null
  running: boolean
  query: string
}

const NO_SEARCH: SearchState = { hits: null, running: false, query: '' }

interface FieldProps {
  field: RefObject<HTMLInputElement | null>
  placeholder: string
  onText: (text: string) => void
  onKey: (e: KeyboardEvent<HTMLInputElement>) => void
}

// The field is left to the browser (the list follows what it holds): a controlled field would be
// written back on every keystroke, and with props that stay the same it is not drawn again. Its
// input events are taken on their way down, at the document, and go no further: React's own
// listeners at its root have nothing to do with them (the field has no input or change handlers),
// yet they would look for handlers on every keystroke, and after a change event write the field's
// name and type attributes again.
const FilterField = memo(function FilterField({ field, placeholder, onText, onKey }: FieldProps) {
  useEffect(() => {
    const input = field.current
    if (!input) return
    const onInput = (e: Event) => {
      if (e.target !== input) return
      e.stopPropagation()
      onText(input.value)
    }
    const page = input.ownerDocument
    page.addEventListener('input', onInput, true)
    return () => page.removeEventListener('input', onInput, true)
  }, [field, onText])
  return (
    <input
      ref={field}
      data-testid="sidebar-search"
      placeholder={placeholder}
      onKeyDown={onKey}
      className="h-8 w-full rounded-md border border-input bg-transparent pl-8 pr-7 text-sm outline-none placeholder:text-muted-foreground"
    />
  )
})

interface FilteredListProps {
  sessions: readonly SidebarSession[]
  openIds: ReadonlySet<string>
  activeSessionId: string | null
  texts: FilterTexts
  onSwitchSession: (id: string) => void
  onCreateSessionInWorkspace: (cwd: string) => void
  askDelete: (s: SidebarSession) => void
  onRename: (s: SidebarSession, title: string) => void
  archived: React.ReactNode
}

// The filter field and the list it filters: a keystroke draws only these, not the sidebar around
// them. The list follows the field in the same render; it is windowed, so a keystroke draws only
// the rows in view.
const FilteredList = memo(function FilteredList({
  sessions,
  openIds,
  activeSessionId,
  texts,
  onSwitchSession,
  onCreateSessionInWorkspace,
  askDelete,
  onRename,
  archived,
}: FilteredListProps) {
  const field = useRef<HTMLInputElement>(null)
  const [filter, setFilter] = useState('')
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set())
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set())
  const [search, setSearch] = useState<SearchState>(NO_SEARCH)
  const searchGeneration = useRef(0)
  const [listElement, setListElement] = useState<HTMLDivElement | null>(null)

  const filtering = filter.trim() !== ''
  const ordered = useMemo(() => orderSessions(Array.isArray(sessions) ? sessions : [], openIds, activeSessionId), [sessions, openIds, activeSessionId])
  const sessionFilter = useMemo(() => new SessionFilter(ordered, openIds), [ordered, openIds])
  const groups = useMemo(() => sessionFilter.groups(filter), [sessionFilter, filter])

  // The field's handlers stay the same functions, so a keystroke leaves the field itself alone; they
  // read the filter and search of the last render.
  const latest = useRef({ filter, search })
  useLayoutEffect(() => {
    latest.current = { filter, search }
  })
  const resetSearch = useCallback(() => {
    searchGeneration.current += 1
    setSearch(NO_SEARCH)
  }, [])
  const runSearch = useCallback(() => {
    const query = latest.current.filter.trim()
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
  }, [])
  const clear = useCallback(() => {
    if (field.current) field.current.value = ''
    setFilter('')
    resetSearch()
  }, [resetSearch])
  const onText = useCallback(
    (text: string) => {
      setFilter(text)
      const { search: shown } = latest.current
      if (shown.hits !== null || shown.running) resetSearch()
    },
    [resetSearch],
  )
  const onSearchKey = useCallback(
    (e: KeyboardEvent<HTMLInputElement>) => {
      if (e.nativeEvent.isComposing || e.keyCode === 229) return
      if (e.key === 'Enter') runSearch()
      else if (e.key === 'Escape') clear()
    },
    [runSearch, clear],
  )

  return (
    <>
      <div className="relative px-2 pb-2">
        {SEARCH_ICON}
        <FilterField field={field} placeholder={texts.placeholder} onText={onText} onKey={onSearchKey} />
        {/* Hidden rather than dropped while the field is empty (and the message search below while
            nothing is filtered): the first letter and the clearing then make no elements. */}
        <button
          type="button"
          hidden={!filter}
          title={texts.clear}
          aria-label={texts.clear}
          onClick={clear}
          className="absolute right-3.5 top-2 cursor-pointer text-muted-foreground"
        >
          {CLEAR_ICON}
        </button>
      </div>
      <div ref={setListElement} data-testid="sidebar-list" data-filter={filter} className="min-h-0 flex-1 overflow-y-auto px-2">
        {sessions.length === 0 ? (
          <p data-testid="sidebar-empty" className="px-2 py-6 text-center text-xs leading-relaxed text-muted-foreground">
            {texts.empty}
          </p>
        ) : null}
        <GroupList
          scrollParent={listElement}
          groups={groups}
          filtering={filtering}
          folded={folded}
          expanded={expanded}
          setFolded={setFolded}
          setExpanded={setExpanded}
          activeSessionId={activeSessionId}
          texts={texts.list}
          onSwitch={onSwitchSession}
          onCreateSessionInWorkspace={onCreateSessionInWorkspace}
          askDelete={askDelete}
          onRename={onRename}
        />
        {archived}
        <div data-testid="content-search" hidden={!filtering} className="mb-2 border-t border-border pt-2 text-xs">
          {!search.hits?.length || search.query !== filter.trim() ? (
            <button type="button" onClick={runSearch} className="w-full cursor-pointer rounded-md px-2 py-1 text-left hover:bg-accent/50">
              {texts.beforeQuery + filter.trim() + texts.afterQuery}
            </button>
          ) : null}
          {search.running ? <div className="px-2 py-1 text-muted-foreground">{texts.searching}</div> : null}
          {search.hits !== null && !search.running ? (
            <>
              <div className="px-2 py-1 font-medium text-muted-foreground">{texts.results(search.hits.length)}</div>
              {search.hits.length === 0 ? <div className="px-2 py-1 text-muted-foreground">{texts.noResults}</div> : null}
              {search.hits.map((hit) => (
                <button
                  key={hit.sessionId}
                  type="button"
                  data-testid="search-hit"
                  onClick={() => onSwitchSession(hit.sessionId)}
                  className="flex w-full cursor-pointer flex-col items-start gap-0.5 rounded-md px-2 py-1 text-left hover:bg-accent/50"
                >
                  <span className="flex w-full gap-1 text-sm">
                    <span className="truncate">{textOf(hit.title)}</span>
                    {typeof hit.hitCount === 'number' && hit.hitCount > 1 ? <span className="text-muted-foreground">{hit.hitCount}</span> : null}
                  </span>
                  <span className="line-clamp-2 text-muted-foreground">
                    {highlightMatches(textOf(hit.snippet), search.query).map((part, i) => (
                      <Fragment key={i}>{part.match ? <mark className="bg-yellow-300/60 text-foreground">{part.text}</mark> : part.text}</Fragment>
                    ))}
                  </span>
                </button>
              ))}
            </>
          ) : null}
        </div>
      </div>
    </>
  )
})

const openSettings = () => settingsDialogStore.open(null)
const storeWidth = (width: number) => writeKey(browserStorage(), SIDEBAR_WIDTH_KEY, String(width))

// The parts around the list are memoised, so a keystroke in the filter draws only the field and the list.
const TopRow = memo(function TopRow({ onNewChat, collapseLabel, onToggleCollapse }: { onNewChat: () => void; collapseLabel: string; onToggleCollapse?: () => void }) {
  const { t } = useTranslation()
  return (
    <div className="flex items-center gap-1 p-2">
      <Button variant="outline" size="sm" className="flex-1" onClick={onNewChat}>
        {t('sidebar.newChatButton')}
      </Button>
      {iconButton(t('sidebar.triggers'), () => triggersDialogStore.open(), <AlarmClock className="size-4" />)}
      {onToggleCollapse ? iconButton(collapseLabel, onToggleCollapse, <PanelLeftClose className="size-4" />) : null}
    </div>
  )
})

const SidebarFooter = memo(function SidebarFooter() {
  const { t } = useTranslation()
  return (
    <>
      <ConnectionIssueNotice />
      <div className="flex items-center gap-1 border-t border-border p-2">
        <button type="button" onClick={openSettings} className="flex h-8 flex-1 cursor-pointer items-center gap-1.5 rounded-md px-2 text-sm hover:bg-accent">
          <Settings className="size-4" />
          {t('sidebar.settings')}
        </button>
      </div>
      <div className="px-2 pb-2 empty:hidden">
        <SidebarUpdateButton />
      </div>
    </>
  )
})

interface ArchivedProps {
  archived: ReturnType<typeof useArchivedChannels>
  open: boolean
  setOpen: (update: (open: boolean) => boolean) => void
}

const ArchivedSection = memo(function ArchivedSection({ archived, open, setOpen }: ArchivedProps) {
  const { t } = useTranslation()
  if (archived.length === 0) return null
  return (
    <div className="mb-1">
      <button type="button" onClick={() => setOpen((o) => !o)} className="flex h-7 w-full cursor-pointer items-center gap-1 rounded-md px-1 text-xs text-muted-foreground hover:bg-accent/50">
        {open ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
        <Archive className="size-3.5" />
        <span className="flex-1 text-left font-medium">{t('sidebar.archived.title')}</span>
        <span>{archived.length}</span>
      </button>
      {open
        ? archived.map((c) => (
            <div key={c.channelId} className="group flex h-8 items-center gap-2 rounded-md px-2 text-sm hover:bg-accent/50">
              <Users className="size-3.5 shrink-0 text-muted-foreground" />
              <span className="min-w-0 flex-1 truncate" title={c.name}>
                {c.name}
              </span>
              <button
                type="button"
                onClick={() => bridge.invoke(rpcChannels.team.unarchive, { channelId: c.channelId }).catch((error) => console.error('[sidebar] unarchive failed:', error))}
                className="hidden cursor-pointer text-xs text-muted-foreground hover:text-foreground group-hover:block"
              >
                {t('sidebar.archived.unarchive')}
              </button>
            </div>
          ))
        : null}
    </div>
  )
})

interface DeleteConfirmProps {
  pending: PendingDelete | null
  onCancel: () => void
  onConfirm: () => void
}

const DeleteConfirm = memo(function DeleteConfirm({ pending, onCancel, onConfirm }: DeleteConfirmProps) {
  const { t } = useTranslation()
  const route = pending?.route ?? 'session'
  return (
    <ConfirmDialog
      open={pending !== null}
      title={t(`sidebar.deleteConfirm.${route}.title`)}
      description={t(`sidebar.deleteConfirm.${route}.description`)}
      cancelLabel={t('sidebar.deleteConfirm.cancel')}
      confirmLabel={t(`sidebar.deleteConfirm.${route}.confirm`)}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  )
})
