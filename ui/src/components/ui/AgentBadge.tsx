import { mergeClassNames } from './mergeClassNames'
import type { AgentOption } from '../../lib/agents/agentTable'

export function AgentBadge({ agent, className }: { agent: AgentOption; className?: string }) {
  return (
    <span
      aria-hidden
      className={mergeClassNames(
        'inline-flex h-5 min-w-5 shrink-0 items-center justify-center rounded px-1 text-[10px] font-semibold',
        agent.colorClass || 'bg-muted text-muted-foreground',
        className,
      )}
    >
      {agent.shortLabel || agent.id.slice(0, 2).toUpperCase()}
    </span>
  )
}
