import { bridge, rpcChannels } from '../lib/protocol'
import { appStore } from './appStore'
import type { ChatMessage } from './messageTypes'
import { errorMessage } from './storeCore'
import type { Attachment } from './messagesSlice'

// Every operation reads the store when called, so a send right after a session switch goes to the
// session now active. Answers arrive as stream events; only send failures reach the user.
const activeSessionId = () => appStore.getState().sessions.activeSessionId || null

function send(sessionId: string, messageId: string, message: string, attachments: Attachment[] | undefined, tag: string) {
  const params: Record<string, unknown> = { message, sessionId, messageId }
  if (attachments) params.attachments = attachments
  bridge.invoke(rpcChannels.chat.send, params).catch((error: unknown) => {
    console.error(tag, error)
    appStore.actions.markMessageError(sessionId, messageId, errorMessage(error))
  })
}

export function sendMessage(text: string, attachments?: Attachment[]): void {
  const sessionId = activeSessionId()
  if (!sessionId) return
  const hasAttachments = !!attachments && attachments.length > 0
  if (text.trim() === '' && !hasAttachments) return
  const messageId = appStore.actions.addUserMessage(sessionId, text, attachments)
  send(sessionId, messageId, text, attachments, 'Failed to send message:')
}

export function retryAttachments(message: ChatMessage): Attachment[] | undefined {
  const images = message.content.filter((b) => b.type === 'image')
  if (images.length === 0) return undefined
  return images.map((image, index) => ({
    id: `${message.id}-retry-image-${index}`,
    name: `retry-image-${index + 1}`,
    source: { type: 'base64', mediaType: image.mediaType, data: image.data },
  }))
}

export function retryMessage(messageId: string): void {
  const sessionId = activeSessionId()
  if (!sessionId) return
  const message = appStore.getState().messages[sessionId]?.find((m) => m.id === messageId)
  if (!message || message.role !== 'user') return
  const text = message.content
    .filter((b) => b.type === 'text')
    .map((b) => b.text)
    .join('\n\n')
  appStore.actions.clearMessageError(sessionId, messageId, true)
  send(sessionId, messageId, text, retryAttachments(message), 'Failed to retry message:')
}

function sessionParams(): Record<string, unknown> {
  const sessionId = activeSessionId()
  return sessionId ? { sessionId } : {}
}

export function cancelRequest(): void {
  bridge.invoke(rpcChannels.chat.cancel, sessionParams()).catch((error: unknown) => console.error('Failed to cancel:', error))
}

export function forceStopRequest(): void {
  bridge.invoke(rpcChannels.chat.forceStop, sessionParams()).catch((error: unknown) => console.error('Failed to force stop:', error))
}

export function dismissTimeoutWarning(): void {
  const sessionId = activeSessionId()
  if (sessionId) appStore.actions.dismissTimeoutWarning(sessionId)
}

// Removed locally first: a failed answer is only logged, the card stays gone.
export function respondToPermission(requestId: string, optionId: string): void {
  appStore.actions.dismissPermission(requestId)
  bridge.invoke(rpcChannels.permissions.respond, { requestId, optionId }).catch((error: unknown) => console.error('Failed to respond to permission:', error))
}

export function reloadSession(): void {
  const sessionId = activeSessionId()
  if (sessionId) appStore.actions.reloadSession(sessionId)
}

export function loadOlderHistory(): void {
  const sessionId = activeSessionId()
  if (sessionId) appStore.actions.loadOlderHistory(sessionId)
}

export const chatOperations = Object.freeze({
  sendMessage,
  retryMessage,
  cancelRequest,
  forceStopRequest,
  dismissTimeoutWarning,
  respondToPermission,
  reloadSession,
  loadOlderHistory,
})
