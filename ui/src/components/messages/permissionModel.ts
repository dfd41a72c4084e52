import type { ChatMessage, PermissionRequest } from '../../store'

export interface PermissionOption {
  optionId: string
  name: string
  kind: string
}

export interface PermissionToolCall {
  toolCallId?: string
  title?: string
  kind?: string
  content?: string
}

// As the store has it: checked where it came in from the backend.
export type ChatPermissionRequest = PermissionRequest

export type ClassifiedPermission =
  { type: 'tool_inline'; permission: ChatPermissionRequest; toolCallId: string } | { type: 'plan'; permission: ChatPermissionRequest }

export function classifyPermission(request: ChatPermissionRequest): ClassifiedPermission {
  const id = request.toolCall?.toolCallId
  return typeof id === 'string' && id !== '' ? { type: 'tool_inline', permission: request, toolCallId: id } : { type: 'plan', permission: request }
}

export function permissionOptions(request: ChatPermissionRequest): PermissionOption[] {
  return request.options ?? []
}

// Requests whose tool call or plan is not among the loaded messages wait above the composer.
export function selectFooterPermissions(classified: readonly ClassifiedPermission[], messages: readonly ChatMessage[]): ClassifiedPermission[] {
  if (classified.length === 0) return []
  const toolIds = new Set<string>()
  let hasPlan = false
  for (const message of messages) {
    for (const block of message.content ?? []) {
      if (block?.type === 'tool_use') toolIds.add(block.id)
      else if (block?.type === 'plan') hasPlan = true
    }
  }
  return classified.filter((c) => (c.type === 'tool_inline' ? !toolIds.has(c.toolCallId) : !hasPlan))
}

export type PermissionContentPart = { type: 'text'; text: string } | { type: 'diff'; path?: string; old?: string; new: string } | { type: 'raw'; text: string }

function contentPart(element: unknown): PermissionContentPart {
  const e = (element && typeof element === 'object' ? element : {}) as Record<string, unknown>
  const inner = e.content as Record<string, unknown> | undefined
  if (e.type === 'content' && inner && typeof inner === 'object' && inner.type === 'text') {
    return { type: 'text', text: String(inner.text ?? '') }
  }
  if (e.type === 'diff' && typeof e.newText === 'string') {
    const part: PermissionContentPart = { type: 'diff', new: e.newText }
    if (typeof e.path === 'string') part.path = e.path
    if (typeof e.oldText === 'string') part.old = e.oldText
    return part
  }
  return { type: 'raw', text: JSON.stringify(element, null, 2) ?? String(element) }
}

export function parsePermissionContent(content: unknown): PermissionContentPart[] {
  if (typeof content !== 'string' || content === '') return []
  const trimmed = content.trim()
  if (!trimmed.startsWith('[') && !trimmed.startsWith('{')) return [{ type: 'text', text: content }]
  let parsed: unknown
  try {
    parsed = JSON.parse(trimmed)
  } catch {
    return [{ type: 'raw', text: content }]
  }
  return (Array.isArray(parsed) ? parsed : [parsed]).map(contentPart)
}

export function isRejectKind(kind: string | undefined): boolean {
  return typeof kind === 'string' && kind.startsWith('reject')
}
