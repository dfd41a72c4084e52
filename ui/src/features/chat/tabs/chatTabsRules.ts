// Pure rules of the chat tabs: ids, the stored form and where focus goes after a close.
export const CHAT_TABS_KEY = 'kova-chat-tabs'
export const PENDING_PREFIX = 'pending-'

export type PendingStatus = 'preparing' | 'failed'

export interface CreateSessionOperation {
  type: 'create-session'
  operationId: string
  agentType: string
  personaId?: string
  clientCreateId: string
  status: PendingStatus
  message?: string
  error?: string
}

export interface CreateTeamOperation {
  type: 'create-team'
  operationId: string
  leadAgentType: string
  leadPersonaId?: string
  maxAgents: number
  status: PendingStatus
  message?: string
  error?: string
}

export type PendingOperation = CreateSessionOperation | CreateTeamOperation
export type PendingMode = 'solo' | 'team'

export interface PendingTab {
  cwd: string
  initialMode?: PendingMode
  operation?: PendingOperation
}

export interface ChatTabsState {
  workspaces: Readonly<Record<string, readonly string[]>>
  pendingTabs: Readonly<Record<string, PendingTab>>
}

export function isPendingTabId(id: unknown): boolean {
  return typeof id === 'string' && id.startsWith(PENDING_PREFIX)
}

export function operationAgent(op: PendingOperation): string {
  return op.type === 'create-session' ? op.agentType : op.leadAgentType
}

export function operationMode(op: PendingOperation): PendingMode {
  return op.type === 'create-session' ? 'solo' : 'team'
}

// Only real session ids are kept, and only folders that still hold one.
export function storedForm(workspaces: ChatTabsState['workspaces']): Record<string, string[]> {
  const out: Record<string, string[]> = {}
  for (const [cwd, ids] of Object.entries(workspaces)) {
    const kept = ids.filter((id) => !isPendingTabId(id))
    if (kept.length > 0) out[cwd] = kept
  }
  return out
}

export type ParsedTabs = { workspaces: Record<string, string[]>; discard: boolean }

// Anything but an object of text lists counts as nothing stored; an array (an older form) is
// also removed from storage. Entries of a wrong shape are dropped one by one.
export function parseStoredTabs(text: string | null): ParsedTabs {
  if (!text) return { workspaces: {}, discard: false }
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return { workspaces: {}, discard: false }
  }
  if (Array.isArray(value)) return { workspaces: {}, discard: true }
  if (!value || typeof value !== 'object') return { workspaces: {}, discard: false }
  const workspaces: Record<string, string[]> = {}
  for (const [cwd, ids] of Object.entries(value as Record<string, unknown>)) {
    if (!Array.isArray(ids)) continue
    const kept = [...new Set(ids.filter((id): id is string => typeof id === 'string' && id !== '' && !isPendingTabId(id)))]
    if (kept.length > 0) workspaces[cwd] = kept
  }
  return { workspaces, discard: false }
}

// After closing index i of a list that now holds `remaining` ids: the tab that moved into its
// place, else the new last one.
export function switchTargetAfterClose(remaining: readonly string[], closedIndex: number): string | null {
  if (remaining.length === 0) return null
  return remaining[Math.min(closedIndex, remaining.length - 1)]
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message
  if (typeof error === 'string') return error
  return 'Unknown error'
}
