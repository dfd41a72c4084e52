import { AlertTriangle, ChevronRight, FileText, Image, Loader2, MessageSquare, type LucideIcon } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { Badge, Switch, mergeClassNames } from '../../components/ui'
import { statusDot, toggleBlocked, type McpDot, type McpManifest, type McpServer } from './mcpRules'

const ICONS: Record<string, LucideIcon> = { MessageSquare, Image, FileText }

export function ManifestIcon({ manifest }: { manifest: McpManifest | undefined }) {
  const Icon = manifest && Object.hasOwn(ICONS, manifest.icon) ? ICONS[manifest.icon] : null
  return Icon ? <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden /> : null
}

const DOT_CLASS: Record<McpDot, string> = {
  red: 'bg-red-500',
  green: 'bg-green-500',
  yellow: 'bg-yellow-500',
  grey: 'bg-muted-foreground/50',
}

export function serverTitle(t: (key: string) => string, server: McpServer, manifest: McpManifest | undefined): string {
  return manifest?.label ? t(manifest.label) : server.name
}

export function McpServerRow({
  server,
  manifest,
  busy,
  progress,
  onToggle,
  onOpen,
}: {
  server: McpServer
  manifest: McpManifest | undefined
  busy: boolean
  progress: string | null
  onToggle: (enabled: boolean) => void
  onOpen: () => void
}) {
  const { t } = useTranslation()
  const blocked = toggleBlocked(server)
  const invalid = server.validationIssues.length > 0
  const dot = statusDot(server, manifest)
  return (
    <div data-mcp-row={server.name}>
      <div
        role="button"
        tabIndex={0}
        onClick={onOpen}
        onKeyDown={(e) => {
          if (e.key === 'Enter') onOpen()
        }}
        className="flex cursor-pointer items-center gap-2 rounded-md border border-border px-3 py-2 hover:bg-accent/50"
      >
        <ManifestIcon manifest={manifest} />
        <span className={mergeClassNames('h-2 w-2 shrink-0 rounded-full', DOT_CLASS[dot])} data-dot={dot} aria-hidden />
        <span className="min-w-0 truncate text-sm font-medium">{serverTitle(t, server, manifest)}</span>
        <Badge variant="outline">{server.transport.toUpperCase()}</Badge>
        {invalid ? (
          <Badge variant="destructive">
            <AlertTriangle className="mr-1 h-3 w-3" aria-hidden />
            {t('integrations.mcp.validation.badge')}
          </Badge>
        ) : null}
        <span className="ml-auto flex items-center gap-2" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
          {busy ? <Loader2 className="h-4 w-4 animate-spin text-muted-foreground" aria-hidden /> : null}
          <span title={blocked ? t('integrations.mcp.validation.disabledTooltip') : undefined}>
            <Switch aria-label={serverTitle(t, server, manifest)} checked={server.enabled} disabled={busy || blocked} onCheckedChange={onToggle} />
          </span>
        </span>
        <ChevronRight className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
      </div>
      {busy && progress ? (
        <div className="flex items-center gap-2 px-3 py-1 text-xs text-muted-foreground">
          <Loader2 className="h-3 w-3 animate-spin" aria-hidden />
          {progress}
        </div>
      ) : null}
    </div>
  )
}
