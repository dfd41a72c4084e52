import { useState } from 'react'
import type { SettingsTabProps } from '../../components/settings'
import { useConfig } from '../../store'
import { AgentList } from './AgentList'
import { AgentSettingsPage } from './AgentSettingsPage'
import { enabledAgentIds, withAgentEnabled } from './agentSettingsRules'
import { OpenCodeSettingsPage } from './opencode/OpenCodeSettingsPage'

export function AgentsSettingsTab(_props: SettingsTabProps) {
  const { config, updateConfig } = useConfig()
  const [selected, setSelected] = useState<string | null>(null)

  const toggle = (agent: string, on: boolean) => {
    updateConfig('enabledAgents', withAgentEnabled(config, agent, on))
    if (on) setSelected(agent)
  }

  const back = () => setSelected(null)
  if (selected === 'opencode') return <OpenCodeSettingsPage onBack={back} />
  if (selected) return <AgentSettingsPage key={selected} agent={selected} onBack={back} />
  return (
    <div data-settings-tab="agents">
      <AgentList enabledAgents={enabledAgentIds(config)} onToggle={toggle} onSelect={setSelected} />
    </div>
  )
}
