import { useCallback, useEffect, useMemo } from 'react'
import { bridge, rpcChannels } from '../../lib/protocol'
import { appStore, useAppStore, type Attachment, type ChannelMessage } from '../../store'
import { leadOf, uniqueBySlot } from './teamRules'

const EMPTY_MESSAGES: ChannelMessage[] = []

export function sendChannelMessage(channelId: string | null, text: string, attachments?: Attachment[]): Promise<void> {
  if (!channelId) return Promise.resolve()
  const message = text.trim()
  if (!message && !attachments?.length) return Promise.resolve()
  const lead = leadOf(appStore.selectChannelMembers(channelId))
  if (!lead) return Promise.reject(new Error('Channel lead session not found'))
  return bridge.invoke(rpcChannels.chat.send, { sessionId: lead.sessionId, message, attachments }).then(() => undefined)
}

export function useChannel(channelId: string | null, mentionsOnly: boolean) {
  const channel = useAppStore(() => appStore.selectChannel(channelId))
  const rawMembers = useAppStore(() => appStore.selectChannelMembers(channelId))
  const rawClosed = useAppStore(() => appStore.selectChannelClosedMembers(channelId))
  const tasks = useAppStore(() => appStore.selectChannelTasks(channelId))
  const messages = useAppStore(() => appStore.selectChannelMessages(channelId, mentionsOnly)) ?? EMPTY_MESSAGES
  const listed = useAppStore(() => appStore.selectChannelMessages(channelId, mentionsOnly) !== undefined)
  const hasMoreHistory = useAppStore(() => appStore.selectChannelHasMoreHistory(channelId, mentionsOnly))
  const loadingFirst = useAppStore(() => appStore.selectChannelLoadingInitialHistory(channelId, mentionsOnly))
  const loadingOlderHistory = useAppStore(() => appStore.selectChannelLoadingOlderHistory(channelId, mentionsOnly))
  const historyError = useAppStore(() => appStore.selectChannelHistoryError(channelId, mentionsOnly))
  const members = useMemo(() => uniqueBySlot(Array.isArray(rawMembers) ? rawMembers : []), [rawMembers])
  const closedMembers = useMemo(() => uniqueBySlot(Array.isArray(rawClosed) ? rawClosed : []), [rawClosed])

  useEffect(() => {
    if (!channelId) return
    bridge.invoke(rpcChannels.team.activateChannel, { channelId }).catch((error: unknown) => console.warn('[useChannel] team.activateChannel failed:', error))
  }, [channelId])
  useEffect(() => {
    if (channelId) void appStore.actions.loadChannelHistory(channelId, mentionsOnly)
  }, [channelId, mentionsOnly])

  const loadOlder = useCallback(() => {
    if (channelId) void appStore.actions.loadOlderChannelHistory(channelId, mentionsOnly)
  }, [channelId, mentionsOnly])
  const retryHistory = useCallback(() => {
    if (channelId) void appStore.actions.loadChannelHistory(channelId, mentionsOnly)
  }, [channelId, mentionsOnly])
  const sendMessage = useCallback((text: string, attachments?: Attachment[]) => sendChannelMessage(channelId, text, attachments), [channelId])

  return {
    channel,
    members,
    closedMembers,
    tasks,
    messages,
    hasMoreHistory,
    loadingOlderHistory,
    historyError,
    loading: !!channelId && !listed && (loadingFirst || !historyError),
    loadOlder,
    retryHistory,
    sendMessage,
    leadSessionId: leadOf(members)?.sessionId ?? null,
  }
}
