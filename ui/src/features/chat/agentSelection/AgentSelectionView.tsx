import { Folder, User, Users } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { mergeClassNames } from '../../../components/ui'
import { folderNameOf } from '../pathName'
import { AgentBadge } from '../../../components/ui/AgentBadge'
import { optionLabel, type AgentOption } from '../../../lib/agents/agentTable'
import type { TeamValues } from '../creation/sessionCreation'
import { TeamSetupForm } from './TeamSetupForm'
import { isLayerOpen } from '../../../lib/shortcuts'

export function SoloAgentPicker({ agents, onSelectAgent }: { agents: AgentOption[]; onSelectAgent: (id: string) => void }) {
  const { t } = useTranslation()
  if (agents.length === 0) return <p className="text-sm text-muted-foreground">{t('chat.welcomeView.noAgents')}</p>
  return (
    <div className="flex flex-wrap justify-center gap-2">
      {agents.map((agent) => (
        <button
          key={agent.id}
          type="button"
          onClick={() => onSelectAgent(agent.id)}
          className="flex cursor-pointer items-center gap-2 rounded-full border border-border px-3 py-1.5 text-sm hover:bg-accent"
        >
          <AgentBadge agent={agent} />
          {optionLabel(agent)}
        </button>
      ))}
    </div>
  )
}

interface Props {
  cwd: string
  agents: AgentOption[]
  initialMode?: 'solo' | 'team'
  onSelectAgent: (agentType: string) => void
  onCreateChannel?: (values: TeamValues) => Promise<void> | void
  onCancel: () => void
}

export function AgentSelectionView({ cwd, agents, initialMode = 'solo', onSelectAgent, onCreateChannel, onCancel }: Props) {
  const { t } = useTranslation()
  const [mode, setMode] = useState(initialMode)
  const [shownFor, setShownFor] = useState({ initialMode, cwd })
  if (shownFor.initialMode !== initialMode || shownFor.cwd !== cwd) {
    setShownFor({ initialMode, cwd })
    setMode(initialMode)
  }
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // An open menu or dialog takes Escape first (asked on the way down, before it closes).
      if (e.key === 'Escape' && !isLayerOpen()) onCancel()
    }
    window.addEventListener('keydown', onKey, true)
    return () => window.removeEventListener('keydown', onKey, true)
  }, [onCancel])
  const team = !!onCreateChannel && mode === 'team'
  const switchButton = (value: 'solo' | 'team', label: string, Icon: typeof User) => (
    <button
      type="button"
      role="radio"
      aria-checked={mode === value}
      onClick={() => setMode(value)}
      className={mergeClassNames(
        'flex cursor-pointer items-center gap-1.5 rounded-md px-3 py-1 text-sm',
        mode === value ? 'bg-background shadow-sm' : 'text-muted-foreground',
      )}
    >
      <Icon className="size-4" />
      {label}
    </button>
  )
  return (
    <div data-testid="agent-selection" className="flex h-full items-center justify-center p-6">
      <div className="flex w-full max-w-[36rem] flex-col items-center gap-4">
        <div className="flex items-center gap-1.5 text-sm text-muted-foreground" title={cwd}>
          <Folder className="size-4" />
          {folderNameOf(cwd)}
        </div>
        {onCreateChannel ? (
          <div role="radiogroup" className="flex rounded-lg bg-muted p-1">
            {switchButton('solo', t('chat.agentSelection.solo'), User)}
            {switchButton('team', t('chat.agentSelection.team'), Users)}
          </div>
        ) : null}
        <h2 className="text-lg font-semibold">{t(team ? 'chat.agentSelection.titleTeam' : 'chat.agentSelection.title')}</h2>
        {team ? (
          <TeamSetupForm agents={agents} onCreate={async (values) => onCreateChannel?.(values)} />
        ) : (
          <SoloAgentPicker agents={agents} onSelectAgent={onSelectAgent} />
        )}
      </div>
    </div>
  )
}
