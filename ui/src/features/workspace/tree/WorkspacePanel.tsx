import { PanelRightOpen } from 'lucide-react'
import { useCallback, useEffect, useRef, useState, type DragEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { baseName } from '../../../lib/paths'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { usePlatform } from '../../../lib/platform'
import { DROP_ZONE_ATTRIBUTE, dropZoneAt, isDesktopShell, onDragDropEvent } from '../../../shell'
import { useTransportState } from '../../../store'
import { PanelResizeHandle } from '../preview/PanelResizeHandle'
import { copyText, revealInFolder } from '../preview/PreviewTabContextMenu'
import { SnapshotTimeline } from '../snapshots/SnapshotTimeline'
import { useSnapshots } from '../snapshots/useSnapshots'
import { dropDirAt, FileTree } from './FileTree'
import { ImportConflictDialog, type ImportConflict } from './ImportConflictDialog'
import { filesFromDataTransfer, filesFromShellDrop, importDroppedFiles, overwriteFiles, type DroppedFile } from './importFiles'
import { WorkspaceHeader } from './WorkspaceHeader'
import { useLatest } from '../../../lib/useLatest'
import { useWorkspace } from './WorkspaceProvider'
import type { WorkspaceEntry } from './workspaceState'

export const REFRESH_AFTER_TURN_MS = 500
export const FILE_CHANGE_REFRESH_MS = 500
export const MIN_TREE_WIDTH = 160
export const ROOT_RETRY_MS = 1000
const ROOT_RETRY_MAX_MS = 8000

export function WorkspacePanel({ cwd: cwdProp, isProcessing }: { cwd: string | null; isProcessing: boolean }) {
  const { t } = useTranslation()
  const ws = useWorkspace()
  const { cwd, tree, expandedKeys, loading, selectedPath, collapsed, panelWidth, loadDirectory, toggleDirectory, openFile, setCollapsed, setWidth } = ws
  const snapshots = useSnapshots(cwd)
  const { platform } = usePlatform()
  const [dropTarget, setDropTarget] = useState<string | null>(null)
  const [conflict, setConflict] = useState<ImportConflict | null>(null)
  const scrollArea = useRef<HTMLDivElement | null>(null)
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null)
  const attachScrollArea = useCallback((el: HTMLDivElement | null) => {
    scrollArea.current = el
    setScrollElement(el)
  }, [])

  const treeRef = useLatest(tree)
  const refreshTree = useCallback(() => {
    if (!cwd) return
    void Promise.all([
      loadDirectory(cwd),
      ...Object.keys(treeRef.current)
        .filter((k) => k !== '')
        .map((k) => loadDirectory(cwd, k)),
    ])
  }, [cwd, loadDirectory, treeRef])

  const rootListed = tree[''] !== undefined
  const rootLoading = loading.has('')
  const connected = useTransportState() === 'connected'
  // A first listing that fails while connected is tried again, a little later each time.
  const connectedRef = useLatest(connected)
  const [rootAttempt, setRootAttempt] = useState({ cwd, n: 0 })
  const attempt = rootAttempt.cwd === cwd ? rootAttempt.n : 0
  useEffect(() => {
    if (!cwd || rootListed || rootLoading) return
    let live = true
    let retry: ReturnType<typeof setTimeout> | undefined
    void loadDirectory(cwd).then((listed) => {
      if (listed || !live || !connectedRef.current) return
      retry = setTimeout(() => setRootAttempt({ cwd, n: attempt + 1 }), Math.min(ROOT_RETRY_MAX_MS, ROOT_RETRY_MS * 2 ** attempt))
    })
    return () => {
      live = false
      clearTimeout(retry)
    }
    // Listing the root once per workspace, and again when the connection comes back while it is
    // still missing (a listing that failed during a reconnect); its loading flag keeps it single.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cwd, rootListed, connected, attempt])

  useEffect(() => {
    if (!cwd || !rootListed) return
    for (const key of expandedKeys) {
      if (key !== '' && tree[key] === undefined && !loading.has(key)) void loadDirectory(cwd, key)
    }
    // Restored expanded directories are listed once the root is there.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cwd, rootListed, expandedKeys])

  const wasProcessing = useRef(isProcessing)
  useEffect(() => {
    const ended = wasProcessing.current && !isProcessing
    wasProcessing.current = isProcessing
    if (!ended || !cwd) return
    const timer = setTimeout(refreshTree, REFRESH_AFTER_TURN_MS)
    return () => clearTimeout(timer)
  }, [isProcessing, cwd, refreshTree])

  const refreshRef = useLatest(refreshTree)
  useEffect(() => {
    if (!cwd) return
    let timer: ReturnType<typeof setTimeout> | undefined
    const stop = bridge.on<{ cwd?: unknown }>(rpcChannels.workspace.onFileChange, (event) => {
      if (event?.cwd !== cwd || timer !== undefined) return
      timer = setTimeout(() => {
        timer = undefined
        refreshRef.current()
      }, FILE_CHANGE_REFRESH_MS)
    })
    return () => {
      clearTimeout(timer)
      stop()
    }
  }, [cwd, refreshRef])

  useEffect(() => {
    if (selectedPath === null) return
    const frame = requestAnimationFrame(() => {
      const row = scrollArea.current?.querySelector(`[data-tree-path="${CSS.escape(selectedPath)}"]`)
      row?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' })
    })
    return () => cancelAnimationFrame(frame)
  }, [selectedPath])

  const onToggleDir = useCallback((entry: WorkspaceEntry) => cwd && void toggleDirectory(cwd, entry.relativePath), [cwd, toggleDirectory])
  const onClickFile = useCallback((entry: WorkspaceEntry) => void openFile(entry), [openFile])
  const onCopyPath = useCallback((entry: WorkspaceEntry, absolute: boolean) => copyText(absolute ? entry.path : entry.relativePath), [])
  const onReveal = useCallback((entry: WorkspaceEntry) => revealInFolder(entry.path), [])

  const onDragOver = useCallback((dir: string) => setDropTarget(dir), [])
  const onDragLeave = useCallback(() => setDropTarget(null), [])
  const importInto = useCallback(
    async (dir: string, files: DroppedFile[]) => {
      setDropTarget(null)
      if (!cwd || files.length === 0) return
      const targetDir = dir === '' ? cwd : `${cwd}/${dir}`
      try {
        const conflicting = await importDroppedFiles(targetDir, files)
        if (conflicting.length > 0) setConflict({ conflicts: conflicting.map((f) => f.name), files: conflicting, targetDir })
      } catch (error) {
        console.error('Failed to import files:', error)
      }
    },
    [cwd],
  )
  const onDrop = useCallback((dir: string, e: DragEvent) => void importInto(dir, filesFromDataTransfer([...(e.dataTransfer?.files ?? [])])), [importInto])

  // Inside the shell the page's drop events hold no files: the shell names the dropped paths and
  // where they landed, and reads the files for the import.
  const importRef = useLatest(importInto)
  useEffect(() => {
    if (!cwd || !isDesktopShell()) return
    let stopped = false
    let unlisten: (() => void) | undefined
    onDragDropEvent((event) => {
      const at = event.position
      const zone = dropZoneAt(at)
      // The folder the files would go to, while they are over the tree.
      const dir = at && zone && zone === scrollArea.current ? dropDirAt(zone, at) : null
      if (event.type === 'over') setDropTarget(dir)
      else if (event.type === 'leave') setDropTarget(null)
      else if (event.type === 'drop' && dir !== null && event.paths.length > 0) void importRef.current(dir, filesFromShellDrop(event.paths))
    }).then(
      (fn) => {
        if (stopped) fn()
        else unlisten = fn
      },
      (error: unknown) => console.error('Failed to register workspace drag/drop listener:', error),
    )
    return () => {
      stopped = true
      unlisten?.()
    }
  }, [cwd, importRef])

  const overwrite = async () => {
    const current = conflict
    setConflict(null)
    if (!current) return
    try {
      await overwriteFiles(current.targetDir, current.files)
    } catch (error) {
      console.error('Failed to overwrite files:', error)
    }
  }

  if (!cwdProp) return null
  if (collapsed) {
    return (
      <div className="flex h-full w-9 shrink-0 flex-col items-center border-l pt-1" data-testid="workspace-panel-collapsed">
        <button
          type="button"
          title={t('workspace.openFileTree')}
          aria-label={t('workspace.openFileTree')}
          onClick={() => setCollapsed(false)}
          className="rounded p-1 hover:bg-muted"
        >
          <PanelRightOpen className="size-4" />
        </button>
      </div>
    )
  }
  const rootEntries = tree['']
  return (
    <>
      <PanelResizeHandle width={panelWidth} onResize={setWidth} minWidth={MIN_TREE_WIDTH} />
      <div className="flex h-full shrink-0 flex-col border-l bg-background" style={{ width: panelWidth }} data-testid="workspace-panel">
        <WorkspaceHeader
          projectName={baseName(cwdProp, t('workspace.defaultProjectName'))}
          onRefresh={refreshTree}
          onCollapse={() => setCollapsed(true)}
          loading={rootLoading}
          snapshotEnabled={snapshots.enabled}
          snapshotLoading={snapshots.loading}
          onToggleSnapshot={(enabled) => void snapshots.toggleEnabled(enabled)}
        />
        <div
          ref={attachScrollArea}
          className="relative min-h-0 flex-1 overflow-y-auto"
          data-testid="file-tree-scroll"
          {...{ [DROP_ZONE_ATTRIBUTE]: 'workspace-tree' }}
        >
          {rootEntries && (
            <FileTree
              entries={rootEntries}
              tree={tree}
              expandedKeys={expandedKeys}
              selectedPath={selectedPath}
              loading={loading}
              onToggleDir={onToggleDir}
              onClickFile={onClickFile}
              onCopyPath={onCopyPath}
              onRevealInFinder={onReveal}
              isMac={platform === 'macos'}
              dropTargetPath={dropTarget}
              onExternalDragOver={onDragOver}
              onExternalDragLeave={onDragLeave}
              onExternalDrop={onDrop}
              scrollParent={scrollElement}
            />
          )}
          {rootEntries && rootEntries.length === 0 ? (
            // Over the tree, which stays the drop target for files dragged in.
            <p data-testid="workspace-empty" className="pointer-events-none absolute inset-x-0 top-0 px-3 py-4 text-xs text-muted-foreground">
              {t('workspace.emptyFolder')}
            </p>
          ) : null}
        </div>
        {snapshots.enabled && cwd && <SnapshotTimeline cwd={cwd} selectedPath={selectedPath} snapshotEnabled={snapshots.enabled} />}
      </div>
      <ImportConflictDialog conflict={conflict} onSkip={() => setConflict(null)} onOverwrite={() => void overwrite()} />
    </>
  )
}
