import { Bot, FileText, Globe, Pencil, Search, Terminal, Wrench } from 'lucide-react'
import { memo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { bridge, rpcChannels } from '../../lib/protocol'
import { appStore, errorMessage, type ToolUseBlock } from '../../store'
import { useCurrentWorkspaceDir, useOpenFilePath } from '../markdown/pathOpening'
import { baseName } from '../../lib/paths'
import { PermissionButtons } from './PermissionButtons'
import { usePermissions } from './PermissionProvider'
import { toolIconName, toolKindLabelKey, toolPathParts, toolStatusCategory, toolSubtitle, type ToolSubtitle } from './toolInfo'
import { fullOutputKb, isDiffItem, type LocationLike, type TextItem } from './toolOutput'
import { DiffItemView, LocationsList, PathButton, TextItemView, type PathHandler } from './ToolOutputViews'
import { textOf } from '../../lib/text'

const ICONS = { terminal: Terminal, file: FileText, pencil: Pencil, search: Search, globe: Globe, bot: Bot, wrench: Wrench }

const DOT_CLASS = {
  completed: 'bg-green-500',
  failed: 'bg-red-500',
  cancelled: 'bg-zinc-400',
  running: 'bg-orange-500 animate-pulse',
  pending: 'bg-blue-500 animate-pulse',
}

export function ToolStatusDot({ status, hasPendingRequest }: { status: string | undefined; hasPendingRequest: boolean }) {
  const category = toolStatusCategory(status)
  const color = category === 'pending' && hasPendingRequest ? 'bg-amber-500 animate-pulse' : DOT_CLASS[category]
  return <span className={`inline-block size-1.5 shrink-0 rounded-full ${color}`} data-status={category} />
}

const BADGE = {
  completed: ['tools.status.done', 'bg-green-500/15 text-green-700 dark:text-green-400'],
  failed: ['tools.status.failed', 'bg-red-500/15 text-red-700 dark:text-red-400'],
  cancelled: ['tools.status.cancelled', 'bg-muted text-muted-foreground'],
  running: ['tools.status.running', 'bg-orange-500/15 text-orange-700 dark:text-orange-400'],
  pending: ['tools.status.pending', 'bg-blue-500/15 text-blue-700 dark:text-blue-400'],
} as const

function ToolStatusBadge({ status, t }: { status: string | undefined; t: TFunction }) {
  const [key, color] = BADGE[toolStatusCategory(status)]
  return <span className={`shrink-0 rounded px-1.5 py-0.5 text-[10px] font-medium ${color}`}>{t(key)}</span>
}

// The folders give way first (cut at their start), the file name stays whole.
function ToolPath({ path, onOpenPath }: { path: string; onOpenPath: PathHandler }) {
  const { dir, name } = toolPathParts(path, useCurrentWorkspaceDir())
  const label = (
    <>
      {dir ? (
        <span className="min-w-0 truncate [direction:rtl]" data-part="dir">
          <bdi>{dir}</bdi>
        </span>
      ) : null}
      <span className="shrink-0" data-part="name">
        {name}
      </span>
    </>
  )
  return <PathButton path={path} label={label} onOpenPath={onOpenPath} className="flex min-w-0 text-xs" />
}

function SubtitleView({ subtitle, onOpenPath }: { subtitle: ToolSubtitle; onOpenPath: PathHandler }) {
  switch (subtitle.type) {
    case 'path':
      return <ToolPath path={subtitle.path} onOpenPath={onOpenPath} />
    case 'command':
      return <span className="min-w-0 truncate font-mono text-xs text-muted-foreground">$ {subtitle.text}</span>
    case 'pattern':
      return <span className="min-w-0 truncate font-mono text-xs text-muted-foreground">{subtitle.text}</span>
    case 'summary':
      return <span className="min-w-0 truncate text-xs text-muted-foreground">{subtitle.text}</span>
    case 'chips':
      return (
        <span className="flex min-w-0 items-center gap-1">
          {subtitle.paths.slice(0, 3).map((path) => (
            <PathButton key={path} path={path} label={baseName(path)} onOpenPath={onOpenPath} className="max-w-[18ch] rounded bg-muted px-1 text-xs" />
          ))}
          {subtitle.paths.length > 3 ? <span className="text-xs text-muted-foreground">+{subtitle.paths.length - 3}</span> : null}
        </span>
      )
  }
}

function Marker({ open }: { open: boolean }) {
  return <span className="ml-auto shrink-0 text-[10px] text-muted-foreground">{open ? '▼' : '▶'}</span>
}

interface FetchedOutput {
  source: unknown
  items?: unknown[]
  error?: string
}

export const ToolCallBlock = memo(function ToolCallBlock({ block, messageId }: { block: ToolUseBlock; messageId: string }) {
  const { t } = useTranslation()
  const { classified, respond } = usePermissions()
  const openFilePath = useOpenFilePath()
  const onOpenPath: PathHandler = (path) => void openFilePath(path)
  const [open, setOpen] = useState(false)
  const [loading, setLoading] = useState(false)
  // Kept only while the block's own item list is the one it was fetched for.
  const [fetched, setFetched] = useState<FetchedOutput | null>(null)
  const current = fetched && fetched.source === block.content ? fetched : null

  const baseItems = Array.isArray(block.content) ? block.content : []
  const items = current?.items ?? baseItems
  const itemPaths = new Set(items.map((i) => (i && typeof i === 'object' ? (i as { path?: unknown }).path : undefined)))
  const locations = (Array.isArray(block.locations) ? block.locations : []) as unknown as LocationLike[]
  const extraLocations = locations.filter((l) => l && typeof l.path === 'string' && !itemPaths.has(l.path))
  const expandable = items.some((i) => i !== null && i !== undefined) || extraLocations.length > 0

  const request = classified.find((c) => c.type === 'tool_inline' && c.toolCallId === block.id)?.permission
  const requestId = request?.requestId
  // The output opens once when a request arrives, so the user sees what is asked.
  const [openedFor, setOpenedFor] = useState<string | undefined>(undefined)
  if (requestId && openedFor !== requestId) {
    setOpenedFor(requestId)
    if (expandable) setOpen(true)
  }

  const subtitle = toolSubtitle(block, items, true)
  const kindKey = toolKindLabelKey(block.kind)
  const Icon = ICONS[toolIconName(block)]
  const full = current?.items ? null : fullOutputKb(items, block.contentArrayTruncated)

  const fetchFull = () => {
    if (loading || current?.items) return
    const source = block.content
    setLoading(true)
    setFetched({ source })
    const sessionId = appStore.getState().sessions.activeSessionId
    const request = sessionId
      ? bridge.invoke<{ content?: unknown }>(rpcChannels.chat.getToolContent, { sessionId, messageId, toolCallId: block.id })
      : Promise.reject(new Error('no active session'))
    request
      .then((result) => {
        if (!Array.isArray(result?.content)) throw new Error('the answer holds no tool content')
        setFetched({ source, items: result.content })
      })
      .catch((error: unknown) => setFetched({ source, error: errorMessage(error) }))
      .finally(() => setLoading(false))
  }

  return (
    <div data-tool-call={block.id} className={request ? 'px-2 py-1 border-l-2 border-amber-500 bg-amber-500/5' : 'px-2 py-1'}>
      <div
        className={expandable ? 'flex min-w-0 items-center gap-2 cursor-pointer' : 'flex min-w-0 items-center gap-2'}
        onClick={() => expandable && setOpen((v) => !v)}
      >
        <ToolStatusBadge status={block.status} t={t} />
        {kindKey ? <span className="shrink-0 text-xs text-muted-foreground">{t(kindKey)}</span> : null}
        <Icon className="size-3.5 shrink-0 text-muted-foreground" />
        {subtitle ? <SubtitleView subtitle={subtitle} onOpenPath={onOpenPath} /> : <span className="truncate text-xs font-medium">{textOf(block.name)}</span>}
        {expandable ? <Marker open={open} /> : null}
      </div>
      {open && expandable ? (
        <div className="mt-1 max-h-[300px] space-below-2 overflow-auto rounded border border-border bg-background p-2" data-tool-output="">
          {items.map((item, i) => {
            if (item === null || item === undefined) return null
            return isDiffItem(item) ? (
              <DiffItemView key={i} item={item} onOpenPath={onOpenPath} />
            ) : (
              <TextItemView key={i} item={(typeof item === 'object' ? item : {}) as TextItem} onOpenPath={onOpenPath} />
            )
          })}
          {extraLocations.length > 0 ? <LocationsList locations={extraLocations} onOpenPath={onOpenPath} /> : null}
          {full ? (
            <button
              type="button"
              disabled={loading}
              onClick={(event) => {
                event.stopPropagation()
                fetchFull()
              }}
              className="text-xs text-primary hover:underline disabled:opacity-60"
            >
              {loading ? 'Loading full output…' : full.kb !== null ? `Show full output (${full.kb} KB)` : 'Show full output'}
            </button>
          ) : null}
          {current?.error ? <div className="text-xs text-red-600">{`Failed to load full output: ${current.error}`}</div> : null}
        </div>
      ) : null}
      {request ? (
        <div className="mt-1.5">
          <PermissionButtons request={request} onRespond={respond} />
        </div>
      ) : null}
    </div>
  )
})
