import { useAppStore } from './hooks'
import { EMPTY_MESSAGES } from './messagesSlice'
import type { ChatMessage } from './messageTypes'
import type { PermissionRequest } from './permissionsSlice'
import type { SessionUsage } from './sessionListSlice'
import type { AppState } from './storeTypes'
import { chatOperations } from './chatOperations'

const activeId = (s: AppState) => s.sessions.activeSessionId || null

const selectMessages = (s: AppState): ChatMessage[] => {
  const id = activeId(s)
  return (id && s.messages[id]) || EMPTY_MESSAGES
}
const selectProcessing = (s: AppState) => {
  const id = activeId(s)
  return !!id && s.sessions.processingSessions.has(id)
}
const selectTimeoutWarning = (s: AppState) => {
  const id = activeId(s)
  return !!id && s.sessions.timeoutWarningSessions.has(id)
}
const selectUsage = (s: AppState): SessionUsage | null => s.sessions.currentUsage
const QUOTA_AGENTS = new Set(['claude', 'codex'])
const selectQuota = (s: AppState): unknown => {
  const id = activeId(s)
  const agent = id ? s.sessions.list.find((x) => x.sessionId === id)?.agentType : undefined
  if (!agent || !QUOTA_AGENTS.has(agent)) return null
  return s.quota.byBackend[agent] ?? null
}
const selectPermissions = (s: AppState): PermissionRequest[] => s.permissions
const selectHasMore = (s: AppState) => {
  const id = activeId(s)
  return !!id && s.hasMoreHistory[id] === true
}
const selectLoadingOlder = (s: AppState) => {
  const id = activeId(s)
  return !!id && s.loadingOlderHistory.has(id)
}

// One subscription per value: a component re-renders only when a value it reads changed.
export function useChat() {
  return {
    messages: useAppStore(selectMessages),
    ...chatOperations,
    isSessionProcessing: useAppStore(selectProcessing),
    hasTimeoutWarning: useAppStore(selectTimeoutWarning),
    currentUsage: useAppStore(selectUsage),
    currentQuota: useAppStore(selectQuota),
    pendingPermissions: useAppStore(selectPermissions),
    hasMoreHistory: useAppStore(selectHasMore),
    loadingOlderHistory: useAppStore(selectLoadingOlder),
  }
}
