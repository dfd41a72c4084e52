import { memo, useCallback, useMemo, type ReactNode } from 'react'
import { ErrorBoundary } from '../../../components/ErrorBoundary'
import { EMPTY_MESSAGES, appStore, respondToPermission, useAppStore, useChat, useSessionMeta, type AppState } from '../../../store'
import { deferredComponent } from '../../../lib/deferred'
import { onPageMemoryReleased } from '../../../shell'
import { loadMarkdown } from '../../../components/markdown'
import { EmptyChatGreeting } from '../../../components/messages/EmptyChatGreeting'
import type { MessageListProps } from '../../../components/messages/MessageList'
import { PermissionProvider, usePermissions } from '../../../components/messages/PermissionProvider'
import { PermissionRequestPanel } from '../../../components/messages/PermissionRequestPanel'
import { selectFooterPermissions, type ClassifiedPermission } from '../../../components/messages/permissionModel'
import { SessionInitErrorBanner } from '../../../components/messages/SessionInitErrorBanner'
import { forgetShownSession, rememberShownSession } from './shownSessionMemory'

const selectActiveSessionId = (s: AppState) => s.sessions.activeSessionId || null

// The list (windowed, with the message views and the Markdown renderer) loads once the first
// screen is up; an empty chat shows its greeting meanwhile, a chat with messages waits for the
// list rather than draw them twice (it opens at its end).
const messageList = deferredComponent<MessageListProps>(
  () =>
    Promise.all([import('../../../components/messages/MessageList'), loadMarkdown()]).then(([module]) => {
      module.warmUpFonts()
      onPageMemoryReleased(module.warmUpFonts)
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
    <ErrorBoundary
      key={sessionId ?? ''}
      onError={() => forgetShownSession(appStore.actions, 'chat', sessionId)}
      onRetry={() => rememberShownSession(appStore.actions, sessionId)}
    >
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

const FooterPanel = memo(PermissionRequestPanel)

// The requests shown above the composer. Streamed text changes the messages every frame but
// rarely which requests they show, so the store is read for which of them show (a stable key).
function FooterPermissions({
  classified,
  onRespond,
}: {
  classified: readonly ClassifiedPermission[]
  onRespond: (requestId: string, optionId: string) => void
}) {
  const selectShown = useCallback(
    (s: AppState) => {
      const id = selectActiveSessionId(s)
      const shown = new Set(selectFooterPermissions(classified, (id && s.messages[id]) || EMPTY_MESSAGES))
      return classified.map((c) => (shown.has(c) ? '1' : '0')).join('')
    },
    [classified],
  )
  const shownKey = useAppStore(selectShown)
  const footer = useMemo(() => classified.filter((_, i) => shownKey[i] === '1'), [classified, shownKey])
  return <FooterPanel permissions={footer} onRespond={onRespond} />
}

// Above the composer: the request no loaded tool call or plan shows, and a failed session start.
export function ChatFooterNotices() {
  const { classified, respond } = usePermissions()
  const sessionId = useAppStore(selectActiveSessionId)
  const meta = useSessionMeta(sessionId)
  return (
    <>
      {classified.length > 0 ? <FooterPermissions classified={classified} onRespond={respond} /> : null}
      {sessionId && meta.initState === 'failed' ? (
        <SessionInitErrorBanner sessionId={sessionId} error={meta.initError} errorReason={meta.initErrorReason} className="mx-4 mb-2" />
      ) : null}
    </>
  )
}
