import { useAppStore, EMPTY_MESSAGES, type AppState } from '../../../store'

const select = (s: AppState) => (s.sessions.activeSessionId && s.messages[s.sessions.activeSessionId]) || EMPTY_MESSAGES

// The active session's messages as plain text, until the message list of the message feature.
export function PlainMessageList() {
  const messages = useAppStore(select)
  return (
    <div data-testid="message-list" className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
      {messages.map((m) => (
        <div key={m.id} data-role={m.role} className={m.role === 'user' ? 'my-2 ml-auto max-w-[80%] rounded-lg bg-accent px-3 py-2 text-sm' : 'my-2 text-sm'}>
          <div className="whitespace-pre-wrap">
            {m.content.map((b) => (b.type === 'text' ? b.text : '')).join('')}
          </div>
        </div>
      ))}
    </div>
  )
}
