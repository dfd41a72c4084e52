import { ChevronDown, ChevronRight, File, FileX, Folder, Loader2 } from 'lucide-react'
import { memo, useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from 'react'
import { Virtuoso, type VirtuosoHandle } from 'react-virtuoso'
import { useTranslation } from 'react-i18next'
import { isPreviewableFile } from '../../../lib/paths'
import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from '../../../components/ui'
import { TreeEntryContextMenu } from './TreeEntryContextMenu'
import type { WorkspaceEntry } from './workspaceState'

export interface FileTreeProps {
  entries: WorkspaceEntry[]
  tree: Record<string, WorkspaceEntry[]>
  expandedKeys: ReadonlySet<string>
  selectedPath: string | null
  loading: ReadonlySet<string>
  onToggleDir: (entry: WorkspaceEntry) => void
  onClickFile: (entry: WorkspaceEntry) => void
  onCopyPath?: (entry: WorkspaceEntry, absolute: boolean) => void
  onRevealInFinder?: (entry: WorkspaceEntry) => void
  isMac: boolean
  dropTargetPath: string | null
  onExternalDragOver?: (targetDir: string, event: DragEvent) => void
  onExternalDragLeave?: (event: DragEvent) => void
  onExternalDrop?: (targetDir: string, event: DragEvent) => void
  depth?: number
  /** The element that scrolls the tree; with it, long trees draw only the rows in view. */
  scrollParent?: HTMLElement | null
}

export const carriesFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files')

function dropDirOf(entry: WorkspaceEntry): string {
  if (entry.isDirectory) return entry.relativePath
  const i = entry.relativePath.lastIndexOf('/')
  return i < 0 ? '' : entry.relativePath.slice(0, i)
}

/** The folder a drop at a point of the page goes to: the row's there, else the tree's root. */
export function dropDirAt(tree: Element, position: { x: number; y: number }): string {
  const row = document.elementFromPoint(position.x, position.y)?.closest('[data-drop-dir]')
  return row && tree.contains(row) ? (row.getAttribute('data-drop-dir') ?? '') : ''
}

const Row = memo(function Row({
  entry,
  depth,
  selected,
  expanded,
  loading,
  dropTarget,
  unsupportedText,
  onClick,
  onDragOver,
}: {
  entry: WorkspaceEntry
  depth: number
  selected: boolean
  expanded: boolean
  loading: boolean
  dropTarget: boolean
  unsupportedText: string | null
  onClick: (entry: WorkspaceEntry) => void
  onDragOver?: (entry: WorkspaceEntry, e: DragEvent) => void
}) {
  const disabled = unsupportedText !== null
  return (
    <div
      role="treeitem"
      aria-selected={selected}
      aria-expanded={entry.isDirectory ? expanded : undefined}
      aria-disabled={disabled || undefined}
      data-tree-path={entry.relativePath}
      data-drop-dir={dropDirOf(entry)}
      title={disabled ? `${entry.relativePath}\n${unsupportedText}` : entry.relativePath}
      style={{ paddingLeft: depth * 16 + 8 }}
      className={
        'flex h-6 select-none items-center gap-1 pr-2 text-[13px] hover:bg-muted/60' +
        (disabled ? ' cursor-not-allowed text-muted-foreground/60' : ' cursor-pointer') +
        (selected ? ' bg-muted' : '') +
        (dropTarget ? ' outline outline-1 -outline-offset-1 outline-primary' : '')
      }
      onClick={() => onClick(entry)}
      onDragOver={onDragOver ? (e) => onDragOver(entry, e) : undefined}
    >
      <span className="flex size-4 shrink-0 items-center justify-center">
        {entry.isDirectory &&
          (loading ? <Loader2 className="size-3 animate-spin" /> : expanded ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />)}
      </span>
      {entry.isDirectory ? (
        <Folder className="size-3.5 shrink-0" />
      ) : disabled ? (
        <FileX className="size-3.5 shrink-0" />
      ) : (
        <File className="size-3.5 shrink-0" />
      )}
      <span className="truncate">{entry.name}</span>
    </div>
  )
})

interface FlatRow {
  entry: WorkspaceEntry
  depth: number
  expanded: boolean
  /** The line under an expanded folder that is listed and empty (`entry` is that folder). */
  empty?: true
}

/** The shown rows in order: each listed, expanded directory is followed by its own rows. */
export function flattenTree(
  entries: WorkspaceEntry[],
  tree: Record<string, WorkspaceEntry[]>,
  expandedKeys: ReadonlySet<string>,
  depth = 0,
  out: FlatRow[] = [],
): FlatRow[] {
  for (const entry of entries) {
    const expanded = entry.isDirectory && expandedKeys.has(entry.relativePath)
    out.push({ entry, depth, expanded })
    const children = expanded ? tree[entry.relativePath] : undefined
    if (children?.length === 0) out.push({ entry, depth: depth + 1, expanded: false, empty: true })
    else if (children) flattenTree(children, tree, expandedKeys, depth + 1, out)
  }
  return out
}

const rowKey = (row: FlatRow) => (row.empty ? `${row.entry.relativePath}/\u0000empty` : row.entry.relativePath)

// Above this many shown rows only the rows in view are drawn.
export const VIRTUAL_TREE_ROWS = 400

/** The workspace's files as an indented list; expanded and listed directories show their entries. */
export function FileTree(props: FileTreeProps) {
  const { t } = useTranslation()
  const [menuEntry, setMenuEntry] = useState<WorkspaceEntry | null>(null)
  const { onCopyPath, onRevealInFinder, onExternalDragOver, onExternalDragLeave, onExternalDrop } = props
  const unsupportedFor = (name: string) => t('workspace.preview.unsupportedFile', { name })

  const findEntry = (target: EventTarget | null): WorkspaceEntry | null => {
    const row = (target as Element | null)?.closest?.('[data-tree-path], [data-empty-folder]')
    const path = row?.getAttribute('data-tree-path') ?? row?.getAttribute('data-empty-folder')
    if (path == null) return null
    const parent = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : ''
    return (parent === '' ? props.entries : props.tree[parent])?.find((e) => e.relativePath === path) ?? null
  }

  // One drop target per drag position: a row gives its directory, empty space the root.
  const onRowDragOver = useCallback(
    (entry: WorkspaceEntry, e: DragEvent) => {
      if (!carriesFiles(e)) return
      e.preventDefault()
      e.stopPropagation()
      e.dataTransfer.dropEffect = 'copy'
      onExternalDragOver?.(dropDirOf(entry), e)
    },
    [onExternalDragOver],
  )
  const onDragOver = (e: DragEvent) => {
    if (!carriesFiles(e)) return
    e.preventDefault()
    e.dataTransfer.dropEffect = 'copy'
    onExternalDragOver?.('', e)
  }
  const onDrop = (e: DragEvent) => {
    if (!carriesFiles(e)) return
    e.preventDefault()
    e.stopPropagation()
    const entry = findEntry(e.target)
    onExternalDrop?.(entry ? dropDirOf(entry) : '', e)
  }
  const onDragLeave = (e: DragEvent) => {
    if (e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)) return
    onExternalDragLeave?.(e)
  }

  const hasMenu = Boolean(onCopyPath || onRevealInFinder)
  // One menu for the whole tree: the row under the pointer decides what it offers.
  const onContextMenu = (e: MouseEvent) => {
    const entry = findEntry(e.target)
    if (!entry) {
      e.preventDefault()
      return
    }
    setMenuEntry(entry)
  }

  const { tree, expandedKeys, selectedPath, loading, dropTargetPath, depth = 0, scrollParent } = props
  const rows = useMemo(() => flattenTree(props.entries, tree, expandedKeys, depth), [props.entries, tree, expandedKeys, depth])
  const renderRow = (row: FlatRow) =>
    row.empty ? (
      // An empty folder says so, as the empty root does; files dropped here go into it.
      <div
        key={rowKey(row)}
        data-empty-folder={row.entry.relativePath}
        style={{ paddingLeft: row.depth * 16 + 8 + 20 }}
        className="flex h-6 select-none items-center text-xs text-muted-foreground"
        onDragOver={(e) => onRowDragOver(row.entry, e)}
      >
        {t('workspace.emptyFolder')}
      </div>
    ) : (
      <Row
        key={row.entry.relativePath}
        entry={row.entry}
        depth={row.depth}
        selected={selectedPath === row.entry.relativePath}
        expanded={row.expanded}
        loading={row.entry.isDirectory && loading.has(row.entry.relativePath)}
        dropTarget={row.entry.isDirectory && dropTargetPath === row.entry.relativePath}
        unsupportedText={!row.entry.isDirectory && !isPreviewableFile(row.entry.name) ? unsupportedFor(row.entry.name) : null}
        onClick={row.entry.isDirectory ? props.onToggleDir : props.onClickFile}
        onDragOver={onRowDragOver}
      />
    )
  const virtual = scrollParent && rows.length > VIRTUAL_TREE_ROWS
  const list = useRef<VirtuosoHandle>(null)
  useEffect(() => {
    if (!virtual || selectedPath === null) return
    const index = rows.findIndex((r) => !r.empty && r.entry.relativePath === selectedPath)
    if (index >= 0) list.current?.scrollIntoView({ index, behavior: 'smooth' })
    // Follows the selection only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedPath, virtual])

  const body = (
    <div
      role="tree"
      className="min-h-full pb-4"
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
      onContextMenu={hasMenu ? onContextMenu : undefined}
    >
      {virtual ? (
        <Virtuoso
          ref={list}
          customScrollParent={scrollParent}
          data={rows}
          fixedItemHeight={24}
          computeItemKey={(_, row) => rowKey(row)}
          itemContent={(_, row) => renderRow(row)}
        />
      ) : (
        rows.map(renderRow)
      )}
    </div>
  )
  if (!hasMenu) return body
  return (
    <ContextMenu onOpenChange={(open) => !open && setMenuEntry(null)}>
      <ContextMenuTrigger asChild>{body}</ContextMenuTrigger>
      <ContextMenuContent>
        {menuEntry && <TreeEntryContextMenu entry={menuEntry} onCopyPath={onCopyPath} onRevealInFinder={onRevealInFinder} isMac={props.isMac} />}
      </ContextMenuContent>
    </ContextMenu>
  )
}
