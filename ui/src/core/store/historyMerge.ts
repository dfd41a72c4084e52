import type { ChatMessage } from './messageTypes'

// A fetched full page replaces the loaded list. Kept from the local list: streaming copies (they win
// over the fetched one) and messages the caller still needs (user messages that failed or whose send
// is still in flight), which the backend's page cannot hold yet.
export function mergeHistoryPage(
  fetched: readonly ChatMessage[],
  local: readonly ChatMessage[] | undefined,
  keepLocal: (message: ChatMessage) => boolean = isFailedUserMessage,
): ChatMessage[] {
  if (!local || local.length === 0) return fetched.slice()
  const localById = new Map<string, ChatMessage>()
  for (const m of local) if (!localById.has(m.id)) localById.set(m.id, m)
  const fetchedIds = new Set<string>()
  const result = new Array<ChatMessage>(fetched.length)
  for (let i = 0; i < fetched.length; i++) {
    const m = fetched[i]
    fetchedIds.add(m.id)
    const mine = localById.get(m.id)
    result[i] = mine && mine.isStreaming ? mine : m
  }
  for (const m of local) {
    if (fetchedIds.has(m.id)) continue
    if (m.isStreaming || keepLocal(m)) result.push(m)
  }
  return result
}

export function isFailedUserMessage(message: ChatMessage): boolean {
  return message.role === 'user' && typeof message.error === 'string'
}

// The last assistant message of each session stops streaming; the same map when nothing changed.
export function settleStreamingMessages(messages: Record<string, ChatMessage[]>): Record<string, ChatMessage[]> {
  let next: Record<string, ChatMessage[]> | null = null
  for (const [sessionId, list] of Object.entries(messages)) {
    const last = list[list.length - 1]
    if (!last || last.role !== 'assistant' || !last.isStreaming) continue
    next ??= { ...messages }
    const copy = list.slice()
    copy[copy.length - 1] = { ...last, isStreaming: false }
    next[sessionId] = copy
  }
  return next ?? messages
}
