import { ChevronDown, ChevronRight, File, FileX, Folder, Loader2 } from 'lucide-react'
import { memo, useState, type DragEvent, type MouseEvent, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { isPreviewableFile } from '../../../lib/paths'
import { ContextMenu, ContextMenuContent, ContextMenuTrigger, mergeClassNames } from '../deps'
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
}

export const carriesFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files')

function dropDirOf(entry: WorkspaceEntry): string {
  if (entry.isDirectory) return entry.relativePath
  const i = entry.relativePath.lastIndexOf('/')
  return i < 0 ? '' : entry.relativePath.slice(0, i)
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
      title={disabled ? `${entry.relativePath}\n${unsupportedText}` : entry.relativePath}
      style={{ paddingLeft: depth * 16 + 8 }}
      className={mergeClassNames(
        'flex h-6 cursor-pointer select-none items-center gap-1 pr-2 text-[13px] hover:bg-muted/60',
        selected && 'bg-muted',
        dropTarget && 'outline outline-1 -outline-offset-1 outline-primary',
        disabled && 'cursor-not-allowed text-muted-foreground/60',
      )}
      onClick={() => onClick(entry)}
      onDragOver={onDragOver ? (e) => onDragOver(entry, e) : undefined}
    >
      <span className="flex size-4 shrink-0 items-center justify-center">
        {entry.isDirectory &&
          (loading ? <Loader2 className="size-3 animate-spin" /> : expanded ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />)}
      </span>
      {entry.isDirectory ? <Folder className="size-3.5 shrink-0" /> : disabled ? <FileX className="size-3.5 shrink-0" /> : <File className="size-3.5 shrink-0" />}
      <span className="truncate">{entry.name}</span>
    </div>
  )
})

function Rows(props: FileTreeProps & { unsupportedFor: (name: string) => string; onRowDragOver?: (entry: WorkspaceEntry, e: DragEvent) => void }) {
  const { entries, tree, expandedKeys, selectedPath, loading, dropTargetPath, depth = 0 } = props
  const out: ReactNode[] = []
  for (const entry of entries) {
    const expanded = entry.isDirectory && expandedKeys.has(entry.relativePath)
    out.push(
      <Row
        key={entry.relativePath}
        entry={entry}
        depth={depth}
        selected={selectedPath === entry.relativePath}
        expanded={expanded}
        loading={entry.isDirectory && loading.has(entry.relativePath)}
        dropTarget={entry.isDirectory && dropTargetPath === entry.relativePath}
        unsupportedText={!entry.isDirectory && !isPreviewableFile(entry.name) ? props.unsupportedFor(entry.name) : null}
        onClick={entry.isDirectory ? props.onToggleDir : props.onClickFile}
        onDragOver={props.onRowDragOver}
      />,
    )
    const children = expanded ? tree[entry.relativePath] : undefined
    if (children) out.push(<Rows key={`${entry.relativePath}/`} {...props} entries={children} depth={depth + 1} />)
  }
  return <>{out}</>
}

/** The workspace's files as an indented list; expanded and listed directories show their entries. */
export function FileTree(props: FileTreeProps) {
  const { t } = useTranslation()
  const [menuEntry, setMenuEntry] = useState<WorkspaceEntry | null>(null)
  const { onCopyPath, onRevealInFinder, onExternalDragOver, onExternalDragLeave, onExternalDrop } = props
  const unsupportedFor = (name: string) => t('workspace.preview.unsupportedFile', { name })

  const findEntry = (target: EventTarget | null): WorkspaceEntry | null => {
    const row = (target as Element | null)?.closest?.('[data-tree-path]')
    const path = row?.getAttribute('data-tree-path')
    if (path == null) return null
    const parent = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : ''
    return (parent === '' && (props.depth ?? 0) === 0 ? props.entries : props.tree[parent])?.find((e) => e.relativePath === path) ?? null
  }

  // One drop target per drag position: a row gives its directory, empty space the root.
  const onRowDragOver = (entry: WorkspaceEntry, e: DragEvent) => {
    if (!carriesFiles(e)) return
    e.preventDefault()
    e.stopPropagation()
    e.dataTransfer.dropEffect = 'copy'
    onExternalDragOver?.(dropDirOf(entry), e)
  }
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

  const body = (
    <div role="tree" className="min-h-full pb-4" onDragOver={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop} onContextMenu={hasMenu ? onContextMenu : undefined}>
      <Rows {...props} unsupportedFor={unsupportedFor} onRowDragOver={onRowDragOver} />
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
