import { ExternalLink, Loader2, Trash2 } from 'lucide-react'
import { useState } from 'react'
import { Button, Switch, mergeClassNames } from '../../../components/ui'
import { openExternalUrl } from '../../../lib/openExternalUrl'
import { safeHomepage, toolCardState, type MarketplaceTool } from './assistantRecords'
import type { MarketplaceOperations } from './useMarketplace'

type Ops = Pick<MarketplaceOperations, 'installTool' | 'uninstallTool' | 'updateTool' | 'toggleTool'>

function Chip({ children, className }: { children: React.ReactNode; className?: string }) {
  return <span className={mergeClassNames('rounded bg-muted px-1.5 py-0.5 text-[11px] text-muted-foreground', className)}>{children}</span>
}

export function MarketplaceToolCard({ tool, progress, operations }: { tool: MarketplaceTool; progress: string | undefined; operations: Ops }) {
  const [running, setRunning] = useState(false)
  const state = toolCardState(tool, running)
  const homepage = safeHomepage(tool.homepage)

  // Failures are not shown: the card follows what the sidecar reports next.
  const run = async (request: (id: string) => Promise<unknown>) => {
    setRunning(true)
    try {
      await request(tool.id)
    } catch {
      // see above
    } finally {
      setRunning(false)
    }
  }

  const p = tool.permissions
  return (
    <div className={mergeClassNames('rounded-md border border-border p-3', state.installed && !state.enabled && 'opacity-60')} data-tool-card={tool.id}>
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0 space-below-1">
          <div className="flex flex-wrap items-center gap-1.5">
            <span className="text-sm font-medium">{tool.name}</span>
            {tool.installType ? <span className="rounded border border-border px-1.5 text-[11px]">{tool.installType}</span> : null}
            {tool.riskLevel === 'dangerous' ? <span className="rounded bg-destructive px-1.5 text-[11px] text-white">dangerous</span> : null}
            {tool.riskLevel === 'moderate' ? <span className="rounded bg-muted px-1.5 text-[11px]">moderate</span> : null}
          </div>
          <p className="line-clamp-2 text-xs text-muted-foreground">{tool.description}</p>
          <div className="flex flex-wrap gap-1">
            {tool.bundle && tool.bundle.skills > 0 ? <Chip>{`+${tool.bundle.skills} skill(s)`}</Chip> : null}
            {tool.bundle?.persona ? <Chip>+persona</Chip> : null}
            {tool.tags.map((tag) => (
              <Chip key={tag}>{tag}</Chip>
            ))}
            {p?.network ? <Chip>Network</Chip> : null}
            {p?.shell ? <Chip className="bg-amber-500/15 text-amber-600">Shell</Chip> : null}
            {p?.filesystem ? <Chip>{`File ${p.filesystem}`}</Chip> : null}
            {p?.env ? <Chip>Env vars</Chip> : null}
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-1.5">
          {homepage ? (
            <button
              type="button"
              title="Homepage"
              aria-label="Homepage"
              onClick={() => void openExternalUrl(homepage)}
              className="inline-flex h-7 w-7 cursor-pointer items-center justify-center rounded hover:bg-accent"
            >
              <ExternalLink className="h-4 w-4" />
            </button>
          ) : null}
          {state.busy ? (
            <Button size="sm" disabled>
              <Loader2 className="mr-1 h-3.5 w-3.5 animate-spin" />
              {progress || 'Installing...'}
            </Button>
          ) : state.installed ? (
            <>
              <Switch aria-label={tool.name} checked={state.enabled} onCheckedChange={(enabled) => operations.toggleTool(tool.id, enabled).catch(() => {})} />
              {state.updateAvailable ? (
                <Button size="sm" variant="outline" onClick={() => void run(operations.updateTool)}>
                  Update
                </Button>
              ) : null}
              <button
                type="button"
                aria-label="Uninstall"
                onClick={() => void run(operations.uninstallTool)}
                className="inline-flex h-7 w-7 cursor-pointer items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-destructive"
              >
                <Trash2 className="h-4 w-4" />
              </button>
            </>
          ) : (
            <Button size="sm" onClick={() => void run(operations.installTool)}>
              Install
            </Button>
          )}
        </div>
      </div>
      {state.failed && tool.installed?.error ? <p className="mt-2 text-xs text-destructive">{tool.installed.error}</p> : null}
      {state.busy && progress ? <p className="mt-2 text-xs text-muted-foreground">{progress}</p> : null}
      {!state.installed && tool.estimatedSize ? <p className="mt-1 text-[11px] text-muted-foreground">{tool.estimatedSize}</p> : null}
    </div>
  )
}
