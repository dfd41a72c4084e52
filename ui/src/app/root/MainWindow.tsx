import { PanelRightOpen, SquareTerminal } from 'lucide-react'
import { useCallback, useMemo, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import {
  MainChatView,
  MainPanelControlsContext,
  useResolvedShortcuts,
  type MainChatViewSlots,
  type MainPanelControls,
  type MainViewModel,
} from '../../features/chat'
import { TerminalPanel, toggleTerminal, useTerminals } from '../../features/terminal'
import { DockedPreview, OverlayPreview, WorkspaceScope, usePreview } from '../../features/workspace'
import { shortcutHint } from '../../lib/shortcuts'
import { useAppStore, type AppState, type Attachment } from '../../store'
import { IconButton } from '../../components/ui'
import { FoldPanesToFit } from './FoldPanesToFit'
import { WorkspacePathOpening } from './WorkspacePathOpening'
import { channelView, workspacePanel } from './behindFirstScreen'

const ChannelView = channelView.Component
const WorkspacePanel = workspacePanel.Component

// The main window: the chat view with the workspace, preview, terminal and team channel features
// mounted in its slots. The features know nothing of each other; this is where they meet.

const selectProcessing = (s: AppState) => !!s.sessions.activeSessionId && s.sessions.processingSessions.has(s.sessions.activeSessionId)

function TerminalButton({ cwd }: { cwd: string | null }) {
  const shortcuts = useResolvedShortcuts()
  if (!cwd) return null
  // No translation entry: the label reads "Terminal" in every language.
  return (
    <IconButton label={`Terminal${shortcutHint('toggleTerminal', shortcuts)}`} data-testid="terminal-button" onClick={() => toggleTerminal(cwd)}>
      <SquareTerminal className="size-4" />
    </IconButton>
  )
}

function ShowPreviewButton() {
  const { t } = useTranslation()
  const shortcuts = useResolvedShortcuts()
  const { tabs, webPreviewVisible, panelVisible, showPanel } = usePreview()
  if (panelVisible || (tabs.length === 0 && !webPreviewVisible)) return null
  return (
    <IconButton label={`${t('chat.showPreviewPanel')}${shortcutHint('togglePreview', shortcuts)}`} data-testid="show-preview-button" onClick={showPanel}>
      <PanelRightOpen className="size-4" />
    </IconButton>
  )
}

function FolderTerminals({ cwd }: { cwd: string }) {
  const { panelVisible } = useTerminals(cwd)
  return <TerminalPanel cwd={cwd} visible={panelVisible} />
}

function FolderWorkspace({ cwd }: { cwd: string | null }) {
  const processing = useAppStore(selectProcessing)
  // Without a folder there is no panel: its module is not asked for before one is open.
  return cwd ? <WorkspacePanel cwd={cwd} isProcessing={processing} /> : null
}

// The preview and terminal as the main view's shortcuts see them. A preview that shows only a web
// page does not count as open (the close shortcut leaves it; the toggle shows the panel).
function PanelControls({ cwd, children }: { cwd: string | null; children: ReactNode }) {
  const { tabs, panelVisible, showPanel, hidePanel } = usePreview()
  const isPreviewOpen = tabs.length > 0 && panelVisible
  const value = useMemo<MainPanelControls>(
    () => ({
      isPreviewOpen,
      togglePreview: isPreviewOpen ? hidePanel : showPanel,
      closePreview: hidePanel,
      toggleTerminal: () => toggleTerminal(cwd),
    }),
    [isPreviewOpen, hidePanel, showPanel, cwd],
  )
  return <MainPanelControlsContext.Provider value={value}>{children}</MainPanelControlsContext.Provider>
}

function WorkspaceFrame({ cwd, children }: { cwd: string | null; children: ReactNode }) {
  return (
    <WorkspaceScope cwd={cwd}>
      <PanelControls cwd={cwd}>
        <WorkspacePathOpening>{children}</WorkspacePathOpening>
        <FoldPanesToFit hasTree={cwd !== null} />
      </PanelControls>
    </WorkspaceScope>
  )
}

// The team composer's draft: one for whichever channel is shown, kept while the chat is shown.
function useChannelDraft() {
  const [input, setInput] = useState('')
  const [attachments, setAttachments] = useState<Attachment[]>([])
  return { input, setInput, attachments, setAttachments }
}

export function MainWindow() {
  const channelDraft = useChannelDraft()
  const { input, attachments } = channelDraft
  const channel = useCallback(
    (m: MainViewModel) => {
      const entry = m.activeEntry
      if (!entry || typeof entry.channelId !== 'string') return null
      const title = typeof entry.title === 'string' ? entry.title : undefined
      return <ChannelView channelId={entry.channelId} title={title} {...channelDraft} />
    },
    // The draft's setters are stable; its values are what changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [input, attachments],
  )
  const slots = useMemo<MainChatViewSlots>(
    () => ({
      frame: (m, content) => <WorkspaceFrame cwd={m.currentFolder}>{content}</WorkspaceFrame>,
      channel,
      previewOverlay: () => <OverlayPreview />,
      previewPanel: () => <DockedPreview />,
      workspacePanel: (m) => <FolderWorkspace cwd={m.currentFolder} />,
      terminalPanel: (m) => (m.currentFolder ? <FolderTerminals cwd={m.currentFolder} /> : null),
      tabBarTrailing: (m) => (
        <>
          <TerminalButton cwd={m.currentFolder} />
          <ShowPreviewButton />
        </>
      ),
    }),
    [channel],
  )
  return <MainChatView slots={slots} />
}
