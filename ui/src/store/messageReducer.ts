import type { ChatMessage, ContentBlock, MessageDelta, ToolUseBlock } from './messageTypes'

const has = (record: object, key: string): boolean => Object.prototype.hasOwnProperty.call(record, key)

function appendToLast(message: ChatMessage, type: 'text' | 'thought', text: string): ChatMessage {
  const blocks = message.content
  const last = blocks[blocks.length - 1]
  const content = blocks.slice()
  // Fragments extend the last block only, so a long answer stays a few blocks.
  if (last && last.type === type) content[content.length - 1] = { type, text: last.text + text }
  else content.push({ type, text })
  return { ...message, content }
}

function patchTool(block: ToolUseBlock, delta: Extract<MessageDelta, { op: 'update_tool_call' }>): ToolUseBlock {
  const next: ToolUseBlock = { ...block }
  if (has(delta, 'status')) next.status = delta.status
  if (has(delta, 'content')) next.content = delta.content as unknown[]
  if (has(delta, 'locations')) next.locations = delta.locations as ToolUseBlock['locations']
  if (has(delta, 'contentArrayTruncated')) next.contentArrayTruncated = delta.contentArrayTruncated
  if (typeof delta.rawInput === 'string') next.rawInput = (block.rawInput ?? '') + delta.rawInput
  if (delta.title && !block.name) next.name = delta.title
  if (delta.kind && !block.kind) next.kind = delta.kind
  if (delta.status && delta.status !== 'pending') next.inputComplete = true
  return next
}

// Pure: the new message, or null when the delta cannot apply. Inputs are never changed.
export function applyMessageDelta(current: ChatMessage | null | undefined, delta: MessageDelta): ChatMessage | null {
  switch (delta.op) {
    case 'start_message':
      return { id: delta.messageId, role: 'assistant', content: [], timestamp: delta.timestamp, isStreaming: true }
    case 'keyframe':
      return delta.message
    case 'append_text':
      return current ? appendToLast(current, 'text', delta.text) : null
    case 'append_thought':
      return current ? appendToLast(current, 'thought', delta.text) : null
    case 'add_tool_call': {
      if (!current) return null
      const block: ToolUseBlock = {
        type: 'tool_use',
        id: delta.toolCallId,
        name: delta.name,
        status: delta.status,
        kind: delta.kind,
        rawInput: delta.rawInput,
        inputComplete: false,
        content: delta.content ?? [],
        locations: delta.locations ?? [],
      }
      if (has(delta, 'contentArrayTruncated')) block.contentArrayTruncated = delta.contentArrayTruncated
      return { ...current, content: [...current.content, block] }
    }
    case 'update_tool_call': {
      if (!current) return null
      const index = current.content.findIndex((b) => b.type === 'tool_use' && b.id === delta.toolCallId)
      if (index < 0) return current
      const content = current.content.slice()
      content[index] = patchTool(current.content[index] as ToolUseBlock, delta)
      return { ...current, content }
    }
    case 'set_plan': {
      if (!current) return null
      const plan: ContentBlock = { type: 'plan', items: delta.items }
      const index = current.content.findIndex((b) => b.type === 'plan')
      const content = current.content.slice()
      if (index >= 0) content[index] = plan
      else content.push(plan)
      return { ...current, content }
    }
    case 'complete': {
      if (!current) return null
      const { error: _error, errorDetail: _detail, ...rest } = current
      const next: ChatMessage = { ...rest, isStreaming: false }
      if (delta.error !== undefined) next.error = delta.error
      if (delta.errorDetail !== undefined) next.errorDetail = delta.errorDetail
      return next
    }
    default:
      return null
  }
}

// Places a delta's result in `list`, which the caller owns; returns whether the list changed.
function placeDelta(list: ChatMessage[], delta: MessageDelta): boolean {
  if (delta.op === 'start_message') {
    const created = applyMessageDelta(null, delta)
    if (created) list.push(created)
    return !!created
  }
  if (delta.op === 'keyframe') {
    if (!delta.message) return false
    const index = list.findIndex((m) => m.id === delta.message.id)
    if (index >= 0) list[index] = delta.message
    else list.push(delta.message)
    return true
  }
  const index = list.findIndex((m) => m.id === delta.messageId)
  if (index < 0) return false
  const next = applyMessageDelta(list[index], delta)
  if (!next || next === list[index]) return false
  list[index] = next
  return true
}

// Places a delta's result in a session's list; returns the same list when nothing changed.
export function applyDeltaToList(list: readonly ChatMessage[] | undefined, delta: MessageDelta): ChatMessage[] | undefined {
  return applyDeltasToList(list, [delta])
}

// The same for a run of deltas, copying the list once for all of them. A delta that cannot apply
// (it throws on a malformed message) is skipped and handed to `onError`.
export function applyDeltasToList(
  list: readonly ChatMessage[] | undefined,
  deltas: readonly MessageDelta[],
  onError: (error: unknown) => void = (error) => {
    throw error
  },
): ChatMessage[] | undefined {
  let copy: ChatMessage[] | null = null
  for (const delta of deltas) {
    const target: ChatMessage[] = copy ?? (list ?? []).slice()
    try {
      if (placeDelta(target, delta)) copy = target
    } catch (error) {
      onError(error)
    }
  }
  return copy ?? (list as ChatMessage[] | undefined)
}

// Whole messages (events, keyframes, in-flight state) replace the first copy with their id in place.
export function replaceOrAppend(list: readonly ChatMessage[], message: ChatMessage): ChatMessage[] {
  const index = list.findIndex((m) => m.id === message.id)
  const copy = list.slice()
  if (index >= 0) copy[index] = message
  else copy.push(message)
  return copy
}
