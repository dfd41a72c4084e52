import { fallbackAgent } from '../../../lib/agents/agentTable'

export interface StatusSource {
  status: string
  error?: string
  statusMessage?: string
  loginRequired?: unknown
}

// What the chat column shows for the connection, the status agent and the active session.
export function shownStatus(activeAgentType: string | undefined, agent: StatusSource, connection: StatusSource) {
  const source = activeAgentType ? agent : connection
  return {
    status: agent.loginRequired ? 'needs_setup' : source.status,
    error: source.error,
    statusMessage: source.statusMessage,
  }
}

export function statusAgentOf(activeAgentType: unknown, config: Record<string, unknown> | null): string {
  return typeof activeAgentType === 'string' && activeAgentType ? activeAgentType : fallbackAgent(config)
}

export type MainArea = 'empty-agents' | 'pending-operation' | 'agent-selection' | 'channel' | 'welcome' | 'chat'

export function mainAreaOf(input: {
  configLoaded: boolean
  enabledAgentCount: number
  viewedPending: { operation?: unknown } | null | undefined
  activeKind: unknown
  activeChannelId: unknown
  folderTabCount: number
  agentReady: boolean
}): MainArea {
  if (input.configLoaded && input.enabledAgentCount === 0) return 'empty-agents'
  if (input.viewedPending) return input.viewedPending.operation ? 'pending-operation' : 'agent-selection'
  if (input.activeKind === 'channel' && typeof input.activeChannelId === 'string' && input.activeChannelId) return 'channel'
  if (input.folderTabCount === 0 && input.agentReady) return 'welcome'
  return 'chat'
}

export interface PlaceholderText {
  key: string
  text?: string
}

// An active session without an init state yet is still initialising.
export function placeholderOf(
  agentReady: boolean,
  hasActiveSession: boolean,
  init: { state?: string; error?: string; errorReason?: string } | null | undefined,
): PlaceholderText {
  if (!agentReady) return { key: 'chat.waitingForAgent' }
  if (!hasActiveSession || init?.state === 'ready') return { key: 'chat.placeholder' }
  if (!init) return { key: 'chat.initializingSession' }
  if (init.state === 'failed') {
    if (init.errorReason === 'lost_context') return { key: 'chat.lostContext.message' }
    return init.error ? { key: 'chat.sessionInitFailed', text: init.error } : { key: 'chat.sessionInitFailed' }
  }
  return { key: 'chat.initializingSession' }
}

// The folder whose tabs are shown: the viewed pending tab's, else the active session's, where a
// session without a folder belongs to the empty folder; null with neither.
export function tabFolderOf(viewedPending: { cwd: string } | undefined, activeEntry: { cwd?: unknown } | undefined): string | null {
  if (viewedPending) return viewedPending.cwd
  if (!activeEntry) return null
  return typeof activeEntry.cwd === 'string' ? activeEntry.cwd : ''
}

// The session the keys act on: the one on screen, so none while a pending tab is shown.
export function shownSessionOf(viewedPendingId: string | null | undefined, activeSessionId: string | null | undefined): string | null {
  return viewedPendingId ? null : activeSessionId || null
}
