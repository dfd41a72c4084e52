import { useCallback } from 'react'
import { useStore } from '../../../lib/store'
import { appStore, useAppStore, type AppState } from '../../../store'
import type { ChatTabsState } from '../tabs/chatTabsRules'
import { chatTabsStore } from '../tabs/chatTabsStore'
import { channelStatusOf, sessionStatusOf, type SessionStatus } from './sessionStatus'

const selectPermissions = (s: AppState) => s.permissions
const selectProcessing = (s: AppState) => s.sessions.processingSessions
const selectLoading = (s: AppState) => s.sessions.loadingSessions
const selectUnread = (s: AppState) => s.sessions.unreadSessions
const selectWorkspaces = (s: ChatTabsState) => s.workspaces

// Each input is its own subscription, so only the marks re-render when one of them changes.
export function useStatusInputs() {
  const permissions = useAppStore(selectPermissions)
  const processingSessions = useAppStore(selectProcessing)
  const loadingSessions = useAppStore(selectLoading)
  const unreadSessions = useAppStore(selectUnread)
  const workspaces = useStore(chatTabsStore, selectWorkspaces)
  return { permissions, processingSessions, loadingSessions, unreadSessions, workspaces }
}

export function useSessionStatus(sessionId: string | null | undefined): SessionStatus {
  return sessionStatusOf(useStatusInputs(), sessionId)
}

export function useChannelStatus(channelId: string | null | undefined): SessionStatus {
  const inputs = useStatusInputs()
  const selectMembers = useCallback(() => appStore.selectChannelMembers(channelId ?? null), [channelId])
  const members = useAppStore(selectMembers)
  return channelId ? channelStatusOf(inputs, members) : 'idle'
}

export function useTabStatus(entry: { sessionId: string; kind?: unknown; channelId?: unknown }): SessionStatus {
  const channelId = entry.kind === 'channel' && typeof entry.channelId === 'string' && entry.channelId ? entry.channelId : null
  const channel = useChannelStatus(channelId)
  const session = useSessionStatus(entry.sessionId)
  return channelId ? channel : session
}
