import { PanelLeftOpen, Plus, Settings } from 'lucide-react'
import { memo, useCallback, useLayoutEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { readKey, writeKey, browserStorage } from '../../../store/safeStorage'
import { mergeClassNames } from '../../../components/ui'
import { SidebarUpdateButton } from '../../updates'
import { isPendingTabId } from '../tabs/chatTabsRules'
import { useChatTabsState } from '../tabs/useChatTabsState'
import { ArchivedSection } from './ArchivedSection'
import { ConnectionIssueNotice } from './ConnectionIssueNotice'
import { FilteredList } from './FilteredList'
import { filterTexts } from './filterTexts'
import { SidebarDeleteConfirm, type PendingDelete } from './SidebarDeleteConfirm'
import { SidebarFooter, openSettings } from './SidebarFooter'
import { sidebarIconButton } from './sidebarIconButton'
import { SidebarTopRow } from './SidebarTopRow'
import { MAX_SIDEBAR_WIDTH, MIN_SIDEBAR_WIDTH, SIDEBAR_WIDTH_KEY, clampSidebarWidth, type SidebarSession } from './sidebarRules'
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

const storeWidth = (width: number) => writeKey(browserStorage(), SIDEBAR_WIDTH_KEY, String(width))

// After a delete, focus goes to the chat below the deleted one (or above it, or the list), not
// to the page: the row that opened the question goes away with the chat. Kept outside the sidebar,
// which is drawn anew when the chat shown was the one deleted.
const focusAfterDelete: { current: { deleted: string; next: string | null } | null } = { current: null }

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
  const focusNext = useCallback(() => {
    const after = focusAfterDelete.current
    if (!after) return
    const row = after.next
      ? document.querySelector<HTMLElement>(`[data-testid=sidebar] [data-testid=sidebar-row][data-session-id="${CSS.escape(after.next)}"]`)
      : null
    ;(row ?? document.querySelector<HTMLElement>('[data-testid=sidebar-list]'))?.focus({ preventScroll: !row })
  }, [])
  const confirmDelete = useCallback(() => {
    const d = pendingDelete
    setPendingDelete(null)
    if (!d) return
    const rows = [...document.querySelectorAll('[data-testid=sidebar] [data-testid=sidebar-row]')]
    const at = rows.findIndex((r) => r.getAttribute('data-session-id') === d.sessionId)
    const next = at >= 0 ? (rows[at + 1] ?? rows[at - 1]) : undefined
    focusAfterDelete.current = { deleted: d.sessionId, next: next?.getAttribute('data-session-id') ?? null }
    const entry = (Array.isArray(sessions) ? sessions : []).find((s) => s.sessionId === d.sessionId)
    if (!entry) return
    if (d.route === 'channel') {
      if (entry.kind === 'channel' && entry.channelId === d.channelId && d.channelId) onDeleteChannel(d.channelId)
    } else if (entry.kind !== 'channel') onDeleteSession(d.sessionId)
  }, [pendingDelete, sessions, onDeleteChannel, onDeleteSession])
  const cancelDelete = useCallback(() => setPendingDelete(null), [])
  const onDeleteDialogClosed = useCallback(
    (e: Event) => {
      if (!focusAfterDelete.current) return
      e.preventDefault()
      focusNext()
    },
    [focusNext],
  )
  // Rows are drawn into the elements by place: once the chat is gone, the next one may sit in
  // another element, so focus is given again by its id.
  useLayoutEffect(() => {
    const after = focusAfterDelete.current
    if (!after || (Array.isArray(sessions) && sessions.some((s) => s.sessionId === after.deleted))) return
    // The question may still be closing; focus is given once it has left it.
    let frame = 0
    let frames = 0
    const settle = () => {
      const active = document.activeElement
      if (focusAfterDelete.current !== after) return
      if (active?.closest('[role=dialog]') && frames++ < 120) {
        frame = requestAnimationFrame(settle)
        return
      }
      if (!active || active === document.body || document.querySelector('[data-testid=sidebar]')?.contains(active)) focusNext()
      focusAfterDelete.current = null
    }
    settle()
    return () => cancelAnimationFrame(frame)
  }, [sessions, focusNext])
  const askDelete = useCallback(
    (s: SidebarSession) =>
      setPendingDelete(
        s.kind === 'channel'
          ? { route: 'channel', sessionId: s.sessionId, channelId: typeof s.channelId === 'string' ? s.channelId : undefined }
          : { route: 'session', sessionId: s.sessionId },
      ),
    [],
  )
  const { onRenameSession } = props
  const onRename = useCallback((s: SidebarSession, title: string) => onRenameSession(s.sessionId, title), [onRenameSession])

  // Translated once per language rather than on every keystroke.
  const collapseLabel = useMemo(() => t(collapsed ? 'sidebar.expand' : 'sidebar.collapse') + toggleShortcutHint, [t, collapsed, toggleShortcutHint])
  const texts = useMemo(() => filterTexts(t), [t])

  const deleteDialog = (
    <SidebarDeleteConfirm pending={pendingDelete} onCancel={cancelDelete} onConfirm={confirmDelete} onCloseAutoFocus={onDeleteDialogClosed} />
  )

  if (collapsed) {
    return (
      <aside data-testid="sidebar" data-collapsed="true" className="flex w-12 shrink-0 flex-col items-center gap-1 border-r border-border py-2">
        {sidebarIconButton(t('sidebar.newChat'), props.onNewChat, <Plus className="size-4" />, 'right')}
        {props.onToggleCollapse ? sidebarIconButton(collapseLabel, props.onToggleCollapse, <PanelLeftOpen className="size-4" />, 'right') : null}
        <div className="flex-1" />
        <ConnectionIssueNotice collapsed />
        <SidebarUpdateButton collapsed />
        {sidebarIconButton(t('sidebar.settings'), openSettings, <Settings className="size-4" />, 'right')}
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
      <SidebarTopRow onNewChat={props.onNewChat} collapseLabel={collapseLabel} onToggleCollapse={props.onToggleCollapse} />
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
