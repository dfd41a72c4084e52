import { X } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { SettingsCard } from '../../components/settings'
import { Button, Switch, mergeClassNames } from '../../components/ui'
import { isMacPlatform } from '../../lib/platform'
import { useConfig } from '../../store'
import { AgentBadge } from '../../components/ui'
import { AGENT_TYPES, agentDisplayName, agentOption } from '../../lib/agents'
import { defaultOptionsOf, optionValueText, withoutDefaultOption } from './agentSettingsRules'

export function AgentList({
  enabledAgents,
  onToggle,
  onSelect,
}: {
  enabledAgents: readonly string[]
  onToggle: (agent: string, on: boolean) => void
  onSelect: (agent: string) => void
}) {
  const { t } = useTranslation()
  const { config, updateConfig } = useConfig()
  const defaults = defaultOptionsOf(config)
  const agentsWithOptions = Object.entries(defaults).filter(([, options]) => Object.keys(options).length > 0)

  return (
    <div className="space-below-4">
      <SettingsCard title={t('settings.agents.title')} description={t('settings.agents.description')}>
        <div className="grid grid-cols-2 gap-2">
          {AGENT_TYPES.map((id) => {
            const on = enabledAgents.includes(id)
            const option = agentOption(id)
            return (
              <div
                key={id}
                data-agent-card={id}
                className={mergeClassNames('flex items-center gap-2 rounded-md border border-border p-3', on ? '' : 'opacity-60')}
              >
                <AgentBadge agent={on ? option : { ...option, colorClass: 'bg-muted text-muted-foreground' }} />
                <span className="min-w-0 flex-1 truncate text-sm font-medium">{option.name}</span>
                {on ? (
                  <Button variant="outline" size="sm" onClick={() => onSelect(id)}>
                    {t('settings.agents.configure')}
                  </Button>
                ) : null}
                <Switch aria-label={option.name} checked={on} onCheckedChange={(next) => onToggle(id, next)} />
              </div>
            )
          })}
        </div>
      </SettingsCard>
      {agentsWithOptions.length > 0 ? (
        <SettingsCard
          title={t('settings.agents.defaultConfigOptions')}
          description={t('settings.agents.defaultConfigOptionsDesc', { modKey: isMacPlatform() ? '⌘' : 'Ctrl' })}
        >
          {agentsWithOptions.map(([agent, options]) => (
            <div key={agent} className="space-below-1" data-default-options={agent}>
              <p className="text-xs font-medium text-muted-foreground">{agentDisplayName(agent)}</p>
              <div className="flex flex-wrap gap-1.5">
                {Object.entries(options).map(([option, value]) => (
                  <span key={option} className="inline-flex items-center gap-1 rounded-full border border-border px-2 py-0.5 text-xs">
                    <span className="font-mono">{option}</span>
                    <span aria-hidden>·</span>
                    <span>{optionValueText(value)}</span>
                    <button
                      type="button"
                      aria-label={`${t('common.remove')} ${option}`}
                      className="rounded-full p-0.5 hover:bg-accent"
                      onClick={() => updateConfig('defaultConfigOptions', withoutDefaultOption(config, agent, option))}
                    >
                      <X className="h-3 w-3" />
                    </button>
                  </span>
                ))}
              </div>
            </div>
          ))}
        </SettingsCard>
      ) : null}
    </div>
  )
}
