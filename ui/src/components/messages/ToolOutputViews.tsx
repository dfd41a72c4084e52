import { memo, useMemo, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Markdown, NetworkShareGate, useLocalImage } from '../markdown'
import { baseName } from '../../lib/paths'
import { buildDiffView, cutLines, diffLineKind, findImagePaths, formatLocation, itemText, type DiffItem, type LocationLike, type TextItem } from './toolOutput'

export type PathHandler = ((path: string) => void) | undefined

export function PathButton({ path, onOpenPath, label, className }: { path: string; onOpenPath: PathHandler; label?: ReactNode; className?: string }) {
  if (!onOpenPath) return <span className={`truncate text-muted-foreground ${className ?? ''}`}>{label ?? path}</span>
  return (
    <button
      type="button"
      title={path}
      onClick={(event) => {
        event.stopPropagation()
        onOpenPath(path)
      }}
      className={`truncate text-left text-primary hover:underline ${className ?? ''}`}
    >
      {label ?? path}
    </button>
  )
}

const DIFF_LINE_CLASS: Record<string, string> = {
  meta: 'text-muted-foreground',
  deletion: 'bg-red-500/15',
  insertion: 'bg-green-500/15',
  hunk: 'text-blue-600 dark:text-blue-400',
  plain: '',
}

export const DiffItemView = memo(function DiffItemView({ item, onOpenPath }: { item: DiffItem; onOpenPath: PathHandler }) {
  // Only a change of path or texts diffs again; a streaming message leaves finished diffs alone.
  const view = useMemo(() => buildDiffView(item), [item.path, item.oldText, item.newText]) // eslint-disable-line react-hooks/exhaustive-deps
  if (!view) return null
  const path = typeof item.path === 'string' && item.path !== '' ? item.path : null
  return (
    <div className="text-xs">
      <div className="flex items-center gap-2 py-1">
        {path ? <PathButton path={path} label={view.name} onOpenPath={onOpenPath} className="font-medium" /> : <span className="font-medium">{view.name}</span>}
        {view.insertions > 0 ? <span className="text-green-600">+{view.insertions}</span> : null}
        {view.deletions > 0 ? <span className="text-red-600">-{view.deletions}</span> : null}
      </div>
      <pre className="overflow-x-auto font-mono text-[11px] leading-snug">
        {view.text.split('\n').map((line, i) => {
          const kind = diffLineKind(line)
          return kind === 'hidden' ? null : (
            <div key={i} className={DIFF_LINE_CLASS[kind]}>
              {line || ' '}
            </div>
          )
        })}
      </pre>
    </div>
  )
})

function ImageThumbnail({ path, onOpenPath }: { path: string; onOpenPath: PathHandler }) {
  const { dataUri, error } = useLocalImage(path)
  if (error) return null
  if (!dataUri) return <div className="h-32 w-48 animate-pulse rounded bg-muted" />
  return (
    <button type="button" title={path} onClick={() => onOpenPath?.(path)} className="block">
      <img src={dataUri} alt={baseName(path)} className="max-h-48 max-w-80 rounded border border-border" />
    </button>
  )
}

function ImagePathThumbnails({ text, onOpenPath }: { text: string; onOpenPath: PathHandler }) {
  const paths = useMemo(() => findImagePaths(text), [text])
  if (paths.length === 0) return null
  return (
    <div className="flex flex-wrap gap-2 py-1">
      {paths.map((path) => (
        <NetworkShareGate key={path} path={path}>
          <ImageThumbnail path={path} onOpenPath={onOpenPath} />
        </NetworkShareGate>
      ))}
    </div>
  )
}

export const TextItemView = memo(function TextItemView({ item, onOpenPath }: { item: TextItem; onOpenPath: PathHandler }) {
  const { t } = useTranslation()
  const [expanded, setExpanded] = useState(false)
  const text = itemText(item)
  const { shown, hiddenCount } = useMemo(() => cutLines(text, expanded), [text, expanded])
  const path = typeof item.path === 'string' && item.path !== '' ? item.path : null
  return (
    <div className="text-xs">
      {path && onOpenPath ? <PathButton path={path} onOpenPath={onOpenPath} className="block font-mono" /> : null}
      <Markdown>{shown}</Markdown>
      {hiddenCount > 0 ? (
        <button
          type="button"
          onClick={(event) => {
            event.stopPropagation()
            setExpanded(true)
          }}
          className="text-primary hover:underline"
        >
          {t('tools.showMoreLines', { count: hiddenCount })}
        </button>
      ) : null}
      <ImagePathThumbnails text={text} onOpenPath={onOpenPath} />
    </div>
  )
})

export function LocationsList({ locations, onOpenPath }: { locations: readonly LocationLike[]; onOpenPath: PathHandler }) {
  return (
    <div className="space-below-0.5 font-mono text-xs">
      {locations.map((location, i) => (
        <div key={i} className="flex">
          <PathButton path={location.path} label={formatLocation(location)} onOpenPath={onOpenPath} />
        </div>
      ))}
    </div>
  )
}
