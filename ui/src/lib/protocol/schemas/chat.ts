// Chat messages, their streamed changes and the chat's own events.
import * as v from 'valibot'
import { any, opt, bool, list, nullText, num, oneOf, optBool, optList, optNum, optRecord, optText, payload, record, text } from './shape'

const location = record({ path: v.string(), line: optNum() })

const textBlock = record({ type: v.literal('text'), text: text() })
const thoughtBlock = record({ type: v.literal('thought'), text: text() })
const imageBlock = record({ type: v.literal('image'), mediaType: text(), data: text() })
const toolUseBlock = record({
  type: v.literal('tool_use'),
  id: v.string(),
  name: text(),
  status: optText(),
  kind: text('other'),
  rawInput: optText(),
  inputComplete: bool(),
  content: list(any()),
  locations: list(location),
  contentArrayTruncated: any(),
})
const planItem = record({ content: text(), status: text('pending') })
const planBlock = record({ type: v.literal('plan'), items: list(planItem) })

// Blocks of a kind the pages do not know are left out.
export const contentBlock = v.variant('type', [textBlock, thoughtBlock, imageBlock, toolUseBlock, planBlock])

export const chatMessage = record({
  id: v.string(),
  role: oneOf(['user', 'assistant'], 'assistant'),
  content: list(contentBlock),
  timestamp: num(),
  isStreaming: bool(),
  error: optText(),
  errorDetail: optText(),
  source: optRecord({ type: text(), label: optText() }),
})

const toolFields = {
  toolCallId: v.string(),
  status: optText(),
  rawInput: optText(),
  content: optList(any()),
  locations: optList(location),
  contentArrayTruncated: any(),
}

export const messageDelta = v.variant('op', [
  record({ op: v.literal('start_message'), messageId: v.string(), timestamp: num() }),
  record({ op: v.literal('keyframe'), messageId: v.string(), message: chatMessage }),
  record({ op: v.literal('append_text'), messageId: v.string(), text: text() }),
  record({ op: v.literal('append_thought'), messageId: v.string(), text: text() }),
  record({ op: v.literal('add_tool_call'), messageId: v.string(), ...toolFields, name: text(), kind: text('other') }),
  record({ op: v.literal('update_tool_call'), messageId: v.string(), ...toolFields, title: optText(), kind: optText() }),
  record({ op: v.literal('set_plan'), messageId: v.string(), items: list(planItem) }),
  record({ op: v.literal('complete'), messageId: v.string(), error: optText(), errorDetail: optText(), hasMore: optBool() }),
])

const sessionEvent = payload({ sessionId: optText() })

export const chatEvents = {
  'chat.onMessage': payload({ sessionId: optText(), message: opt(chatMessage) }),
  'chat.onDelta': payload({ sessionId: optText(), delta: opt(messageDelta) }),
  'chat.onMessageComplete': payload({ sessionId: optText(), messageId: optText() }),
  'chat.onSessionEvent': payload({}),
  'chat.onInflightState': payload({ inflight: list(record({ sessionId: v.string(), message: chatMessage })) }),
  'chat.onSessionState': payload({}),
  'chat.onUsageUpdate': payload({ sessionId: optText(), used: num(), size: num() }),
  'chat.onTimeoutWarning': sessionEvent,
  'usage.onQuotaUpdate': payload({ backendId: optText(), snapshot: any() }),
}

const permissionOption = record({ optionId: v.string(), name: text(), kind: text() })
export const permissionRequest = record({
  requestId: v.string(),
  sessionId: text(),
  toolCall: optRecord({ toolCallId: optText(), title: optText(), kind: optText(), content: optText() }),
  options: optList(permissionOption),
  description: nullText(),
})

export const permissionEvents = {
  'permissions.onRequest': opt(permissionRequest),
  'permissions.onSnapshot': payload({ requests: list(permissionRequest) }),
  'permissions.onDismissed': payload({ requestId: optText() }),
}

export type PermissionRequestData = v.InferOutput<typeof permissionRequest>

export const historyResult = payload({ messages: list(chatMessage), hasMore: optBool() })
// A reload: the whole history, and the answer still being written, if any.
export const reloadResult = payload({ history: list(chatMessage), hasMore: optBool(), inflight: optRecord({ message: opt(chatMessage) }) })

export const chatResults = {
  // A tool call's full output; without a list the view says the answer held none.
  'chat.getToolContent': payload({ content: optList(any()) }),
}
