export interface TextBlock {
  type: 'text'
  text: string
}

export interface ThoughtBlock {
  type: 'thought'
  text: string
}

export interface ImageBlock {
  type: 'image'
  mediaType: string
  data: string
}

export interface ToolLocation {
  path: string
  line?: number
  [key: string]: unknown
}

export interface ToolUseBlock {
  type: 'tool_use'
  id: string
  name: string
  status?: string
  kind: string
  rawInput?: string
  inputComplete: boolean
  content: unknown[]
  locations: ToolLocation[]
  contentArrayTruncated?: unknown
}

export interface PlanItem {
  content: string
  status: string
}

export interface PlanBlock {
  type: 'plan'
  items: PlanItem[]
}

export type ContentBlock = TextBlock | ThoughtBlock | ImageBlock | ToolUseBlock | PlanBlock

export interface MessageSource {
  type: string
  label?: string
}

export interface ChatMessage {
  id: string
  role: 'user' | 'assistant'
  content: ContentBlock[]
  timestamp: number
  isStreaming: boolean
  error?: string
  errorDetail?: string
  source?: MessageSource
}

export type MessageDelta =
  | { op: 'start_message'; messageId: string; timestamp: number }
  | { op: 'keyframe'; messageId: string; message: ChatMessage }
  | { op: 'append_text'; messageId: string; text: string }
  | { op: 'append_thought'; messageId: string; text: string }
  | {
      op: 'add_tool_call'
      messageId: string
      toolCallId: string
      name: string
      status?: string
      kind: string
      rawInput?: string
      content?: unknown[]
      locations?: ToolLocation[]
      contentArrayTruncated?: unknown
    }
  | {
      op: 'update_tool_call'
      messageId: string
      toolCallId: string
      status?: string
      content?: unknown[]
      locations?: ToolLocation[]
      contentArrayTruncated?: unknown
      rawInput?: string
      title?: string
      kind?: string
    }
  | { op: 'set_plan'; messageId: string; items: PlanItem[] }
  | { op: 'complete'; messageId: string; error?: string; errorDetail?: string; hasMore?: boolean }
