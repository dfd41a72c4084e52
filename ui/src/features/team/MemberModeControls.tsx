import { setAgentDefaultConfigOption, setSessionConfigOption, setSessionMode, useSessionMeta } from '../../store'
import { ConfigOptionControl, ModeSelector, configOptionList, modesOf } from '../chat'

export interface MemberModeControlsProps {
  sessionId: string
  agentType: string | null
  buttonClassName?: string
}

/** The mode of a member's session: its mode options when the agent has any, else its modes. */
export function MemberModeControls({ sessionId, agentType, buttonClassName }: MemberModeControlsProps) {
  const meta = useSessionMeta(sessionId)
  const modeOptions = configOptionList(meta.configOptions).filter((o) => o.category === 'mode')
  if (modeOptions.length > 0) {
    return (
      <>
        {modeOptions.map((o) => (
          <ConfigOptionControl
            key={o.id}
            option={o}
            buttonClassName={buttonClassName}
            onSet={(id, value) => setSessionConfigOption(sessionId, id, value)}
            onSetDefault={agentType ? (id, value) => setAgentDefaultConfigOption(agentType, id, value) : undefined}
          />
        ))}
      </>
    )
  }
  return <ModeSelector modes={modesOf(meta.modes)} buttonClassName={buttonClassName} onSelect={(id) => setSessionMode(sessionId, id)} />
}
