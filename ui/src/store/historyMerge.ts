import type { ChatMessage } from './messageTypes'

// A fetched full page replaces the loaded list. Kept from the local list: streaming copies (they win
// over a fetched copy that is still streaming, being newer; a finished one is final, as the rest of
// its stream may have gone with a lost connection) and messages the caller still needs (user
// messages that failed or whose send is still in flight), which the backend's page cannot hold yet.
export function mergeHistoryPage(
  fetched: readonly ChatMessage[],
  local: readonly ChatMessage[] | undefined,
  keepLocal: (message: ChatMessage) => boolean = isFailedUserMessage,
): ChatMessage[] {
  // Usually nothing local survives; then the page is the answer without any lookup tables.
  const survivors = local ? local.filter((m) => m.isStreaming || keepLocal(m)) : []
  if (survivors.length === 0) return fetched.slice()
  const streamingById = new Map<string, ChatMessage>()
  for (const m of survivors) if (m.isStreaming && !streamingById.has(m.id)) streamingById.set(m.id, m)
  const survivorIds = new Set(survivors.map((m) => m.id))
  const inPage = new Set<string>()
  const result = fetched.map((m) => {
    if (!survivorIds.has(m.id)) return m
    inPage.add(m.id)
    return (m.isStreaming && streamingById.get(m.id)) || m
  })
  for (const m of survivors) if (!inPage.has(m.id)) result.push(m)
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
