import { useMemo, type ReactNode } from 'react'
import { ErrorBoundary } from '../../../components/ErrorBoundary'
import { respondToPermission, useAppStore, useChat, useSessionMeta, type AppState } from '../../../store'
import { deferredComponent } from '../../../lib/deferred'
import { loadMarkdown } from '../../../components/markdown'
import { EmptyChatGreeting } from '../../../components/messages/EmptyChatGreeting'
import type { MessageListProps } from '../../../components/messages/MessageList'
import { PermissionProvider, usePermissions } from '../../../components/messages/PermissionProvider'
import { PermissionRequestPanel } from '../../../components/messages/PermissionRequestPanel'
import { selectFooterPermissions } from '../../../components/messages/permissionModel'
import { SessionInitErrorBanner } from '../../../components/messages/SessionInitErrorBanner'

const selectActiveSessionId = (s: AppState) => s.sessions.activeSessionId || null

// The list (windowed, with the message views and the Markdown renderer) loads once the first
// screen is up; an empty chat shows its greeting meanwhile, a chat with messages waits for the
// list rather than draw them twice (it opens at its end).
const messageList = deferredComponent<MessageListProps>(
  () =>
    Promise.all([import('../../../components/messages/MessageList'), loadMarkdown()]).then(([module]) => {
      module.warmUpFonts()
      return module.MessageList
    }),
  {
    afterFirstScreen: true,
    fallback: ({ messages }) => <div className="relative h-full min-h-0">{messages.length === 0 ? <EmptyChatGreeting /> : null}</div>,
  },
)
const MessageList = messageList.Component
export const loadMessageList = messageList.preload
const selectPermissions = (s: AppState) => s.permissions

// The permission context of the chat: every waiting request, the active session, the answer.
export function ChatPermissionProvider({ children }: { children: ReactNode }) {
  const permissions = useAppStore(selectPermissions)
  const activeSessionId = useAppStore(selectActiveSessionId)
  return (
    <PermissionProvider permissions={permissions} activeSessionId={activeSessionId} onRespond={respondToPermission}>
      {children}
    </PermissionProvider>
  )
}

// The active session's messages; a rendering error shows in place of the list, for that session only.
export function ChatMessageArea() {
  const { messages, hasMoreHistory, loadingOlderHistory, loadOlderHistory } = useChat()
  const { classified } = usePermissions()
  const sessionId = useAppStore(selectActiveSessionId)
  return (
    <ErrorBoundary key={sessionId ?? ''}>
      <MessageList
        key={sessionId ?? ''}
        messages={messages}
        permissionCount={classified.length}
        hasMoreHistory={hasMoreHistory}
        loadingOlderHistory={loadingOlderHistory}
        onLoadOlderHistory={loadOlderHistory}
      />
    </ErrorBoundary>
  )
}

// Above the composer: the request no loaded tool call or plan shows, and a failed session start.
export function ChatFooterNotices() {
  const { messages } = useChat()
  const { classified, respond } = usePermissions()
  const sessionId = useAppStore(selectActiveSessionId)
  const meta = useSessionMeta(sessionId)
  const footer = useMemo(() => selectFooterPermissions(classified, messages), [classified, messages])
  return (
    <>
      <PermissionRequestPanel permissions={footer} onRespond={respond} />
      {sessionId && meta.initState === 'failed' ? (
        <SessionInitErrorBanner sessionId={sessionId} error={meta.initError} errorReason={meta.initErrorReason} className="mx-4 mb-2" />
      ) : null}
    </>
  )
}
