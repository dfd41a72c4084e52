import { bridge, rpcChannels } from '../../../lib/protocol'
import { appStore, errorMessage, type Attachment } from '../../../store'

// Sending from the composer until the message feature provides its operations.
export function sendToActiveSession(text: string, attachments?: Attachment[]): void {
  const sessionId = appStore.getSnapshot().sessions.activeSessionId
  if (!sessionId) return
  const messageId = appStore.actions.addUserMessage(sessionId, text, attachments)
  const params: Record<string, unknown> = { message: text, sessionId, messageId }
  if (attachments) params.attachments = attachments
  bridge.invoke(rpcChannels.chat.send, params).catch((error: unknown) => {
    console.error('Failed to send message:', error)
    appStore.actions.markMessageError(sessionId, messageId, errorMessage(error))
  })
}

const sessionParams = () => {
  const sessionId = appStore.getSnapshot().sessions.activeSessionId
  return sessionId ? { sessionId } : {}
}

export function cancelActive(): void {
  bridge.invoke(rpcChannels.chat.cancel, sessionParams()).catch((error: unknown) => console.error('Failed to cancel:', error))
}

export function forceStopActive(): void {
  bridge.invoke(rpcChannels.chat.forceStop, sessionParams()).catch((error: unknown) => console.error('Failed to force stop:', error))
}
