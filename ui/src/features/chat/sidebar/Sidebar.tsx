import { PanelLeftOpen, Plus, Settings } from 'lucide-react'
import { memo, useCallback, useMemo, useState } from 'react'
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

  const deleteDialog = <SidebarDeleteConfirm pending={pendingDelete} onCancel={cancelDelete} onConfirm={confirmDelete} />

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
