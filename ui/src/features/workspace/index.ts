// The workspace area: file tree, preview tabs and web preview, snapshots, opening files from text
// and the selection popover. The main chat view mounts <WorkspaceScope cwd={cwd}> (the providers
// and the selection popover) around the chat, then places <WorkspacePanel>, <DockedPreview> and
// <OverlayPreview> inside (each shows itself where usePreviewPlacement says).
export { WorkspaceScope } from './WorkspaceScope'
export {
  PreviewProvider,
  usePreview,
  useOpenTab,
  useShowSnapshotOverlay,
  useOpenWebPreview,
  useOptionalOpenWebPreview,
  useWebPreviewHeight,
} from './preview/PreviewProvider'
export type { PreviewTab, PreviewContentType, SnapshotOverlayData } from './preview/previewState'
export { PreviewPane, PreviewOverlay, DockedPreview, OverlayPreview, usePreviewPlacement } from './preview/PreviewPane'
export { PanelResizeHandle } from './preview/PanelResizeHandle'
export { WebPreviewBar, WebPreviewFrame, WEB_PREVIEW_SANDBOX } from './preview/WebPreview'
export { WorkspaceProvider, useWorkspace } from './tree/WorkspaceProvider'
export type { WorkspaceEntry } from './tree/workspaceState'
export { WorkspacePanel } from './tree/WorkspacePanel'
export {
  useRevealInTree,
  useOpenFilePath,
  usePathOpener,
  useOpenPathFromText,
  type OpenPathMode,
  type OpenStatus,
  type SearchMatch,
  type SearchResult,
} from './opening/usePathOpener'
export { useLinkOpener } from './opening/useLinkOpener'
export { fileErrorMessageKey } from './opening/readForPreview'
// The other viewers (diff, image, Markdown with its front matter) load with the first open file,
// so they are not named here: an export would bring them with the main page.
export { CodeViewer } from './viewers/CodeViewer'
export { useSnapshots, type SnapshotVersion, type SnapshotFileRecord } from './snapshots/useSnapshots'
export { SnapshotTimeline } from './snapshots/SnapshotTimeline'
export { SnapshotOverlay } from './snapshots/SnapshotOverlay'
export { formatSnapshotAge, formatFileSize } from './snapshots/formatSnapshot'
export { SelectionOpenPopover } from './selection/SelectionOpenPopover'
