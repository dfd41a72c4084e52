// The status of one chat, lowest to highest; the highest that applies wins.
export const SESSION_STATUS_ORDER = Object.freeze(['idle', 'open', 'unread', 'loading', 'thinking', 'needs_approval'] as const)
export type SessionStatus = (typeof SESSION_STATUS_ORDER)[number]

export interface SessionStatusInputs {
  permissions: ReadonlyArray<{ sessionId?: unknown }>
  processingSessions: ReadonlySet<string>
  loadingSessions: ReadonlySet<string>
  unreadSessions: ReadonlySet<string>
  workspaces: Readonly<Record<string, readonly string[]>>
}

export function isOpenAsTab(workspaces: SessionStatusInputs['workspaces'], sessionId: string): boolean {
  for (const ids of Object.values(workspaces)) if (Array.isArray(ids) && ids.includes(sessionId)) return true
  return false
}

export function sessionStatusOf(inputs: SessionStatusInputs, sessionId: string | null | undefined): SessionStatus {
  if (!sessionId) return 'idle'
  if (inputs.permissions.some((p) => p?.sessionId === sessionId)) return 'needs_approval'
  if (inputs.processingSessions.has(sessionId)) return 'thinking'
  if (inputs.loadingSessions.has(sessionId)) return 'loading'
  if (!isOpenAsTab(inputs.workspaces, sessionId)) return 'idle'
  return inputs.unreadSessions.has(sessionId) ? 'unread' : 'open'
}

export function higherSessionStatus(a: SessionStatus, b: SessionStatus): SessionStatus {
  return SESSION_STATUS_ORDER.indexOf(b) > SESSION_STATUS_ORDER.indexOf(a) ? b : a
}

// A team channel shows the highest status of its members that are still in it.
export function channelStatusOf(inputs: SessionStatusInputs, members: ReadonlyArray<{ sessionId?: unknown; removedAt?: unknown }>): SessionStatus {
  let status: SessionStatus = 'idle'
  for (const member of members) {
    if (member?.removedAt !== undefined && member?.removedAt !== null) continue
    const id = typeof member?.sessionId === 'string' ? member.sessionId : null
    status = higherSessionStatus(status, sessionStatusOf(inputs, id))
    if (status === 'needs_approval') break
  }
  return status
}
