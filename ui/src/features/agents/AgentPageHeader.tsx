import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { BackButton } from '../../components/settings'
import { agentStatusDotClass, agentStatusLabelKey, mergeClassNames } from '../../components/ui'
import { AgentBadge } from '../../components/ui'
import { agentOption } from '../../lib/agents'

export function shownStatus(record: { status: string; loginRequired?: unknown }): string {
  return record.loginRequired ? 'needs_setup' : record.status
}

export function AgentPageHeader({
  agent,
  status,
  label,
  description,
  onBack,
}: {
  agent: string
  status: string
  label?: string
  description?: ReactNode
  onBack: () => void
}) {
  const { t } = useTranslation()
  const option = agentOption(agent)
  return (
    <div className="flex items-center gap-2" data-agent-page={agent}>
      <BackButton onClick={onBack} />
      <AgentBadge agent={option} />
      <div className="min-w-0 flex-1">
        <h3 className="text-base font-semibold">{option.name || agent}</h3>
        {description ? <p className="text-xs text-muted-foreground">{description}</p> : null}
      </div>
      <span className="flex items-center gap-1.5 text-xs text-muted-foreground" data-agent-status={status}>
        <span className={mergeClassNames('h-2 w-2 rounded-full', agentStatusDotClass(status))} aria-hidden />
        {label ?? t(agentStatusLabelKey(status))}
      </span>
    </div>
  )
}
