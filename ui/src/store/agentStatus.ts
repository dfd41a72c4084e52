// The status of the connection and of each agent, as the connection slice keeps them.
export interface AgentStatus {
  status: string
  error?: string
  statusMessage: string
  loginStatus: string
  loginError?: string
  loginRequired?: { message: string; authContext?: unknown }
}

export const defaultAgentStatus: AgentStatus = Object.freeze({
  status: 'connecting',
  error: undefined,
  statusMessage: '',
  loginStatus: 'idle',
  loginError: undefined,
})

export function mergeAgentStatus(statuses: Record<string, AgentStatus>, agent: string, fields: Partial<AgentStatus>): Record<string, AgentStatus> {
  return { ...statuses, [agent]: { ...(statuses[agent] ?? defaultAgentStatus), ...fields } }
}

export function withAgentStates(
  statuses: Record<string, AgentStatus>,
  answer: Record<string, { state?: string; error?: string | null }> | null | undefined,
): Record<string, AgentStatus> {
  if (!answer || typeof answer !== 'object') return statuses
  let next = statuses
  for (const [agent, entry] of Object.entries(answer)) {
    next = mergeAgentStatus(next, agent, { status: entry?.state ?? (next[agent] ?? defaultAgentStatus).status, error: entry?.error ?? undefined })
  }
  return next
}
