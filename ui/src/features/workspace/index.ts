// The workspace area: file tree, preview tabs and web preview, snapshots, opening files from text
// and the selection popover. The main chat view mounts
//   <WorkspaceProvider cwd={cwd}><PreviewProvider cwd={cwd}> ... </PreviewProvider></WorkspaceProvider>
// around the chat, then places <WorkspacePanel>, <PreviewPane> or <PreviewOverlay> (see
// usePreviewPlacement) and one <SelectionOpenPopover /> inside.
export { PreviewProvider, usePreview, useOpenTab, useShowSnapshotOverlay, useOpenWebPreview, useOptionalOpenWebPreview, useWebPreviewHeight } from './preview/PreviewProvider'
export type { PreviewTab, PreviewContentType, SnapshotOverlayData } from './preview/previewState'
export { PreviewPane, PreviewOverlay, usePreviewPlacement } from './preview/PreviewPane'
export { PanelResizeHandle } from './preview/PanelResizeHandle'
export { WebPreviewBar, WebPreviewFrame, WEB_PREVIEW_SANDBOX } from './preview/WebPreview'
export { WorkspaceProvider, useWorkspace } from './tree/WorkspaceProvider'
export type { WorkspaceEntry } from './tree/workspaceState'
export { WorkspacePanel } from './tree/WorkspacePanel'
export { useRevealInTree, useOpenFilePath, usePathOpener, useOpenPathFromText, type OpenPathMode, type OpenStatus, type SearchMatch, type SearchResult } from './opening/usePathOpener'
export { useLinkOpener } from './opening/useLinkOpener'
export { fileErrorMessageKey } from './opening/readForPreview'
export { TabContentView } from './viewers/TabContentView'
export { CodeViewer } from './viewers/CodeViewer'
export { DiffViewer } from './viewers/DiffViewer'
export { MarkdownPreview } from './viewers/MarkdownPreview'
export { ImagePreview } from './viewers/ImagePreview'
export { parseDiffLines, countDiffChanges, type DiffLine } from './viewers/diffLines'
export { useSnapshots, type SnapshotVersion, type SnapshotFileRecord } from './snapshots/useSnapshots'
export { SnapshotTimeline } from './snapshots/SnapshotTimeline'
export { SnapshotOverlay } from './snapshots/SnapshotOverlay'
export { formatSnapshotAge, formatFileSize } from './snapshots/formatSnapshot'
export { SelectionOpenPopover } from './selection/SelectionOpenPopover'
