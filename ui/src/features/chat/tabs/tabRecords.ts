import { agentDisplayName } from '../../../lib/agents/agentTable'
import { isPendingTabId, type ChatTabsState, type PendingTab } from './chatTabsRules'

export interface TabRecord {
  sessionId: string
  title: string
  cwd: string
  isPending: boolean
  kind?: string
  channelId?: string | null
}

type Translate = (key: string, options?: Record<string, unknown>) => string

export function pendingTabTitle(tab: PendingTab, t: Translate): string {
  const op = tab.operation
  if (op?.type === 'create-session') {
    return t('chat.pendingOperation.createSession.preparingTabTitle', { agentName: agentDisplayName(op.agentType) })
  }
  if (op?.type === 'create-team') return t('chat.pendingOperation.createTeam.preparingTabTitle')
  return t('sidebar.newChat')
}

interface ListedSession {
  sessionId: string
  title?: unknown
  cwd?: unknown
  kind?: unknown
  channelId?: unknown
}

// A session tab is shown only once the backend lists its session.
export function tabRecordsOf(cwd: string | null, tabs: ChatTabsState, sessions: readonly ListedSession[], t: Translate): TabRecord[] {
  if (cwd === null) return []
  const ids = tabs.workspaces[cwd] ?? []
  if (ids.length === 0) return []
  const byId = new Map<string, ListedSession>()
  for (const s of sessions) if (s && typeof s.sessionId === 'string') byId.set(s.sessionId, s)
  const out: TabRecord[] = []
  for (const id of ids) {
    if (isPendingTabId(id)) {
      const record = tabs.pendingTabs[id]
      if (record) out.push({ sessionId: id, title: pendingTabTitle(record, t), cwd: record.cwd, isPending: true })
      continue
    }
    const s = byId.get(id)
    if (!s) continue
    out.push({
      sessionId: id,
      title: typeof s.title === 'string' ? s.title : '',
      cwd: typeof s.cwd === 'string' ? s.cwd : cwd,
      isPending: false,
      kind: typeof s.kind === 'string' ? s.kind : undefined,
      channelId: typeof s.channelId === 'string' ? s.channelId : null,
    })
  }
  return out
}

// Sessions whose work a close would cut off: the tab's own, or every member's of a channel.
export function busySessionsOf(
  tab: TabRecord,
  members: ReadonlyArray<{ sessionId?: unknown }>,
  processing: ReadonlySet<string>,
  permissions: ReadonlyArray<{ sessionId?: unknown }>,
): string[] {
  let candidates = [tab.sessionId]
  if (tab.kind === 'channel' && tab.channelId) {
    const ids = members.map((m) => m?.sessionId).filter((id): id is string => typeof id === 'string' && id !== '')
    if (ids.length > 0) candidates = ids
  }
  return candidates.filter((id) => processing.has(id) || permissions.some((p) => p?.sessionId === id))
}
