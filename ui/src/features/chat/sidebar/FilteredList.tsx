import { Search, X } from 'lucide-react'
import { Fragment, memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react'
import { IconButton } from '../../../components/ui'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { textOf } from '../../../lib/text'
import { FilterField } from './FilterField'
import type { FilterTexts } from './filterTexts'
import { GroupList } from './GroupList'
import { SessionFilter, highlightMatches, orderSessions, type SidebarSession } from './sidebarRules'

interface SearchHit {
  sessionId: string
  title?: string
  snippet?: string
  hitCount?: number
}

const SEARCH_ICON = <Search className="pointer-events-none absolute left-4 top-2 size-4 text-muted-foreground" />
const CLEAR_ICON = <X className="size-4" />

interface SearchState {
  hits: SearchHit[] | null
  running: boolean
  query: string
}

const NO_SEARCH: SearchState = { hits: null, running: false, query: '' }

// Drawn again only when it shows or hides, not at every keystroke.
const ClearButton = memo(function ClearButton({ label, hidden, onClear }: { label: string; hidden: boolean; onClear: () => void }) {
  return (
    <IconButton label={label} bare hidden={hidden} onClick={onClear} className="absolute right-3.5 top-2 cursor-pointer text-muted-foreground">
      {CLEAR_ICON}
    </IconButton>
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
  archived: ReactNode
}

// The filter field and the list it filters: a keystroke draws only these, not the sidebar around
// them. The list follows the field in the same render; it is windowed, so a keystroke draws only
// the rows in view.
export const FilteredList = memo(function FilteredList({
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
    bridge.invoke<{ hits: SearchHit[] }>(rpcChannels.search.messages, { query }).then(
      (result) => {
        if (mine !== searchGeneration.current) return
        setSearch({ hits: result.hits, running: false, query })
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
        <ClearButton label={texts.clear} hidden={!filter} onClear={clear} />
      </div>
      <div ref={setListElement} data-testid="sidebar-list" data-filter={filter} tabIndex={-1} className="min-h-0 flex-1 overflow-y-auto px-2 outline-none">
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
