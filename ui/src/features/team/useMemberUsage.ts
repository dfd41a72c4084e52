import { useCallback } from 'react'
import { useAppStore, type AppState } from '../../store'
import type { QuotaSnapshot } from '../chat'

// Only these agents report a plan quota.
const QUOTA_AGENTS = new Set(['claude', 'codex'])

/** A member session's context usage, and its agent's plan quota where the agent has one. */
export function useMemberUsage(sessionId: string, agentType: string | null) {
  const selectUsage = useCallback((s: AppState) => s.sessions.usage[sessionId] ?? null, [sessionId])
  const usage = useAppStore(selectUsage) as { used: number; size: number } | null
  const selectQuota = useCallback((s: AppState) => (agentType && QUOTA_AGENTS.has(agentType) ? (s.quota.byBackend[agentType] ?? null) : null), [agentType])
  const quota = useAppStore(selectQuota) as QuotaSnapshot | null
  return { usage, quota }
}
