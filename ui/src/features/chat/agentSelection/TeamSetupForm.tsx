import { Minus, Plus } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { Button, Input, mergeClassNames } from '../../../components/ui'
import { AgentBadge } from '../../../components/ui/AgentBadge'
import { optionLabel, type AgentOption } from '../../../lib/agents/agentTable'
import type { TeamValues } from '../creation/sessionCreation'
import { DEFAULT_TEAM_SIZE, MAX_TEAM_SIZE, MIN_TEAM_SIZE, personaList, teamSizeOf, visiblePersonas, type Persona } from './teamSetupRules'

const pill = (chosen: boolean) =>
  mergeClassNames(
    'flex cursor-pointer items-center gap-1.5 rounded-full border px-3 py-1 text-sm',
    chosen ? 'border-primary bg-primary/10' : 'border-border hover:bg-accent',
  )

export function TeamSetupForm({ agents, onCreate }: { agents: AgentOption[]; onCreate: (values: TeamValues) => Promise<void> }) {
  const { t } = useTranslation()
  const [chosenLead, setLead] = useState<string | null>(null)
  const [persona, setPersona] = useState<string | null>(null)
  const [personas, setPersonas] = useState<Persona[]>([])
  const [sizeText, setSizeText] = useState(String(DEFAULT_TEAM_SIZE))
  const [showAll, setShowAll] = useState(false)
  const [submitting, setSubmitting] = useState(false)
  const mounted = useRef(true)

  useEffect(() => {
    mounted.current = true
    bridge.invoke(rpcChannels.personas.list).then(
      (list) => mounted.current && setPersonas(personaList(list)),
      () => mounted.current && setPersonas([]),
    )
    return () => {
      mounted.current = false
    }
  }, [])

  // Until one is chosen the first offered agent leads, also when the list arrives late.
  const lead = chosenLead && agents.some((a) => a.id === chosenLead) ? chosenLead : (agents[0]?.id ?? null)

  if (agents.length === 0) return <p className="text-sm text-muted-foreground">{t('chat.welcomeView.noAgents')}</p>

  const size = teamSizeOf(sizeText)
  const { shown, hidden } = visiblePersonas(personas, persona, showAll)
  const submit = async () => {
    if (!lead || submitting) return
    setSubmitting(true)
    try {
      await onCreate({ leadAgentType: lead, leadPersonaId: persona, maxAgents: size })
    } finally {
      if (mounted.current) setSubmitting(false)
    }
  }

  return (
    <div data-testid="team-setup" className="flex w-full flex-col gap-4">
      <div className="flex flex-col gap-2">
        <span className="text-xs font-medium text-muted-foreground">{t('chat.agentSelection.teamLeadAgent')}</span>
        <div className="flex flex-wrap gap-2">
          {agents.map((agent) => (
            <button key={agent.id} type="button" aria-pressed={lead === agent.id} className={pill(lead === agent.id)} onClick={() => setLead(agent.id)}>
              <AgentBadge agent={agent} />
              {optionLabel(agent)}
            </button>
          ))}
        </div>
      </div>
      <div className="flex flex-col gap-2">
        <span className="text-xs font-medium text-muted-foreground">{t('chat.agentSelection.teamLeadPersona')}</span>
        <div className="flex flex-wrap gap-2">
          <button type="button" aria-pressed={persona === null} className={pill(persona === null)} onClick={() => setPersona(null)}>
            <span aria-hidden>—</span>
            {t('chat.agentSelection.teamLeadPersonaNone')}
          </button>
          {shown.map((p) => (
            <button
              key={p.id}
              type="button"
              aria-pressed={persona === p.id}
              title={p.description || p.name}
              className={pill(persona === p.id)}
              onClick={() => setPersona(p.id)}
            >
              {p.avatar ? <span aria-hidden>{p.avatar}</span> : null}
              {p.name}
            </button>
          ))}
          {showAll ? (
            <button type="button" className={pill(false)} onClick={() => setShowAll(false)}>
              {t('chat.agentSelection.personaCollapse')}
            </button>
          ) : hidden > 0 ? (
            <button type="button" className={pill(false)} onClick={() => setShowAll(true)}>
              {t('chat.agentSelection.personaMore', { count: hidden })}
            </button>
          ) : null}
        </div>
      </div>
      <div className="flex items-end justify-between gap-4">
        <div className="flex flex-col gap-2">
          <span className="text-xs font-medium text-muted-foreground">{t('chat.agentSelection.teamMaxMembers')}</span>
          <div className="flex items-center gap-1">
            <Button
              variant="outline"
              size="icon"
              aria-label="decrease"
              disabled={size <= MIN_TEAM_SIZE}
              onClick={() => setSizeText(String(teamSizeOf(String(size - 1))))}
            >
              <Minus className="size-4" />
            </Button>
            <Input
              type="number"
              min={MIN_TEAM_SIZE}
              max={MAX_TEAM_SIZE}
              step={1}
              aria-label={t('chat.agentSelection.teamMaxMembers')}
              // The − and + buttons beside it replace the browser's own spinner.
              className="w-16 text-center [appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none [&::-webkit-outer-spin-button]:appearance-none"
              value={sizeText}
              onChange={(e) => setSizeText(e.target.value)}
              onBlur={() => setSizeText(String(teamSizeOf(sizeText)))}
            />
            <Button
              variant="outline"
              size="icon"
              aria-label="increase"
              disabled={size >= MAX_TEAM_SIZE}
              onClick={() => setSizeText(String(teamSizeOf(String(size + 1))))}
            >
              <Plus className="size-4" />
            </Button>
          </div>
        </div>
        <Button onClick={submit} disabled={!lead || submitting}>
          {t(submitting ? 'chat.agentSelection.teamCreating' : 'chat.agentSelection.teamCreate')}
        </Button>
      </div>
    </div>
  )
}
