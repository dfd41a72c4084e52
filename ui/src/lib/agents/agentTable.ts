// The coding agents the pages know, in the order they are offered.
export interface AgentOption {
  id: string
  name: string
  shortLabel: string
  colorClass: string
}

interface AgentRow {
  name: string
  shortLabel: string
  shortName: string
  colorClass: string
}

const AGENTS: Record<string, AgentRow> = {
  claude: { name: 'Claude Code', shortLabel: 'CC', shortName: 'Claude', colorClass: 'bg-orange-500/20 text-orange-600 dark:text-orange-400' },
  kimi: { name: 'Kimi Code', shortLabel: 'KC', shortName: 'Kimi', colorClass: 'bg-blue-500/20 text-blue-600 dark:text-blue-400' },
  codebuddy: { name: 'CodeBuddy Code', shortLabel: 'CB', shortName: 'CodeBuddy', colorClass: 'bg-green-500/20 text-green-600 dark:text-green-400' },
  qwen: { name: 'Qwen Code', shortLabel: 'QC', shortName: 'Qwen', colorClass: 'bg-purple-500/20 text-purple-600 dark:text-purple-400' },
  codex: { name: 'OpenAI Codex', shortLabel: 'CX', shortName: 'Codex', colorClass: 'bg-emerald-500/20 text-emerald-600 dark:text-emerald-400' },
  qoder: { name: 'Qoder', shortLabel: 'QD', shortName: 'Qoder', colorClass: 'bg-indigo-500/20 text-indigo-600 dark:text-indigo-400' },
  opencode: { name: 'OpenCode', shortLabel: 'OC', shortName: 'OpenCode', colorClass: 'bg-amber-500/20 text-amber-600 dark:text-amber-400' },
}

export const AGENT_TYPES: readonly string[] = Object.freeze(Object.keys(AGENTS))
export const FALLBACK_AGENT = 'claude'

const rowOf = (id: string): AgentRow | undefined => (Object.prototype.hasOwnProperty.call(AGENTS, id) ? AGENTS[id] : undefined)

export function agentDisplayName(id: string): string {
  return rowOf(id)?.name ?? id
}

export function agentShortName(id: string): string {
  return rowOf(id)?.shortName ?? id
}

export function agentOption(id: string): AgentOption {
  const row = rowOf(id)
  return { id, name: row?.name ?? '', shortLabel: row?.shortLabel ?? '', colorClass: row?.colorClass ?? '' }
}

// Options hold the name to show; an id outside the table shows as itself.
export function optionLabel(option: AgentOption): string {
  return option.name || option.id
}

const optionCache = new WeakMap<object, AgentOption[]>()
const NO_AGENTS: AgentOption[] = Object.freeze([]) as unknown as AgentOption[]

// The configuration's enabledAgents as options; anything that is not a list of texts yields none.
// The same configuration object gives the same list, so readers can compare by identity.
export function listEnabledAgents(config: Record<string, unknown> | null | undefined): AgentOption[] {
  if (!config || typeof config !== 'object') return NO_AGENTS
  const cached = optionCache.get(config)
  if (cached) return cached
  const enabled = config.enabledAgents
  const ids = Array.isArray(enabled) ? enabled.filter((id): id is string => typeof id === 'string' && id !== '') : []
  const list = ids.length ? [...new Set(ids)].map(agentOption) : NO_AGENTS
  optionCache.set(config, list)
  return list
}

// Where an agent is needed and none is known.
export function fallbackAgent(config: Record<string, unknown> | null | undefined): string {
  return listEnabledAgents(config)[0]?.id ?? FALLBACK_AGENT
}
