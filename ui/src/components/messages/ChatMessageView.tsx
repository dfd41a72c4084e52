import { AlertCircle, ChevronDown, ChevronRight, RotateCw } from 'lucide-react'
import { memo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { ChatMessage, MessageSource } from '../../store'
import { retryMessage } from '../../store'
import { MessageBlockView } from './MessageBlocks'
import { ToolCallGroup } from './ToolCallGroup'
import { groupToolRuns } from './toolRuns'
import { textOf } from '../../lib/text'

const SOURCE_KEYS: Record<string, string> = {
  cron: 'messages.source.scheduled',
  feishu: 'messages.source.feishu',
  api: 'messages.source.api',
  orchestrator: 'messages.source.orchestrator',
  team: 'messages.source.team',
}

export function MessageSourceBadge({ source }: { source: MessageSource }) {
  const { t } = useTranslation()
  const key = Object.prototype.hasOwnProperty.call(SOURCE_KEYS, source.type) ? SOURCE_KEYS[source.type] : undefined
  const label = textOf(source.label) || (key ? t(key) : textOf(source.type))
  return <span className="mb-1 inline-block rounded-full bg-background/20 px-2 py-0.5 text-[10px] font-medium">{label}</span>
}

function ErrorDetails({ detail }: { detail: string }) {
  const { t } = useTranslation()
  const [open, setOpen] = useState(false)
  return (
    <div>
      <button type="button" onClick={() => setOpen((v) => !v)} className="flex items-center gap-0.5 text-xs text-muted-foreground">
        {open ? <ChevronDown className="size-3" /> : <ChevronRight className="size-3" />}
        {t('chat.errorDetails')}
      </button>
      {open ? <pre className="mt-1 max-h-48 overflow-auto whitespace-pre-wrap break-words rounded bg-muted p-2 font-mono text-[11px]">{detail}</pre> : null}
    </div>
  )
}

function ChatMessageContent({ message }: { message: ChatMessage }) {
  const content = Array.isArray(message.content) ? message.content : []
  const runs = groupToolRuns(content)
  return (
    <>
      {runs.map((run, i) =>
        run.kind === 'tool_group' ? (
          <ToolCallGroup key={`tools-${run.blocks[0].id}`} blocks={run.blocks} isStreaming={message.isStreaming} messageId={message.id} />
        ) : (
          <MessageBlockView key={`${message.id}-${i}`} block={run.block} streaming={message.isStreaming && i === runs.length - 1} />
        ),
      )}
    </>
  )
}

// Fixed class lists per role: a message draws without merging class names at run time.
// The size of a message's text (the font warm-up draws its samples at it).
export const BUBBLE_TEXT = 'text-sm'
const BUBBLE = `min-w-0 break-words rounded-2xl px-3.5 py-2 ${BUBBLE_TEXT} [overflow-wrap:anywhere]`
const ROW_CLASS = { user: 'flex flex-col py-1.5 items-end', other: 'flex flex-col py-1.5 items-start' }
const BUBBLE_CLASS = {
  user: `${BUBBLE} max-w-[80%] rounded-br-sm bg-primary text-primary-foreground`,
  other: `${BUBBLE} max-w-[85%] rounded-bl-sm bg-muted`,
}

function SendFailedButton({ messageId, error }: { messageId: string; error: string }) {
  const { t } = useTranslation()
  return (
    <button
      type="button"
      onClick={() => retryMessage(messageId)}
      title={error}
      className="mt-1 flex items-center gap-1 text-xs text-destructive hover:underline"
    >
      <RotateCw className="size-3" />
      {t('chat.sendFailed')}
    </button>
  )
}

// Translations are looked up only where a message shows a translated text: a hook per message
// costs a long session's first paint.
export const ChatMessageView = memo(function ChatMessageView({ message }: { message: ChatMessage }) {
  const isUser = message.role === 'user'
  const source = message.source
  const error = typeof message.error === 'string' && message.error !== '' ? message.error : null
  return (
    <div className={ROW_CLASS[isUser ? 'user' : 'other']} data-message-id={message.id} data-role={message.role}>
      <div className={BUBBLE_CLASS[isUser ? 'user' : 'other']}>
        {isUser && source && source.type !== 'user' ? <MessageSourceBadge source={source} /> : null}
        <ChatMessageContent message={message} />
        {message.isStreaming ? (
          <span className="animate-pulse" data-streaming-cursor="">
            ▮
          </span>
        ) : null}
      </div>
      {isUser && error ? <SendFailedButton messageId={message.id} error={error} /> : null}
      {!isUser && error ? (
        <div className="mt-1 max-w-[85%] text-xs text-destructive">
          <div className="flex items-start gap-1">
            <AlertCircle className="mt-0.5 size-3.5 shrink-0" />
            <span className="whitespace-pre-wrap break-words">{error}</span>
          </div>
          {textOf(message.errorDetail) ? <ErrorDetails detail={textOf(message.errorDetail)} /> : null}
        </div>
      ) : null}
    </div>
  )
})
