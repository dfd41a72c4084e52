import { useTranslation } from 'react-i18next'
import { mergeClassNames } from '../../components/ui'
import type { ChannelMessage } from '../../store'
import { Markdown } from '../../components/markdown'

interface AttachmentRecord {
  id?: string
  source?: { type?: string; mediaType?: string; data?: string }
}

function Images({ message }: { message: ChannelMessage }) {
  const { t } = useTranslation()
  const list = (Array.isArray(message.attachments) ? message.attachments : []) as AttachmentRecord[]
  const images = list.filter((a) => a?.source?.type === 'base64' && String(a.source.mediaType ?? '').startsWith('image/') && a.source.data)
  if (images.length === 0) return null
  return (
    <div className="mb-1 flex flex-wrap gap-1">
      {images.map((a, i) => (
        <img key={a.id ?? i} alt={t('messages.attachedImageAlt')} className="max-h-64 rounded" src={`data:${a.source!.mediaType};base64,${a.source!.data}`} />
      ))}
    </div>
  )
}

export function ChannelMessageBubble({ message }: { message: ChannelMessage }) {
  const fromUser = message.fromSessionId === null
  const toUser = message.toSessionId === null
  const content = typeof message.content === 'string' ? message.content : ''
  if (fromUser && toUser) {
    return (
      <div data-selection-open="" data-message-id={message.messageId} className="mx-auto max-w-[80ch] text-center text-xs italic text-muted-foreground">
        <Images message={message} />
        <Markdown enableInlineCodeOpen>{content}</Markdown>
      </div>
    )
  }
  const toName = typeof message.toName === 'string' && message.toName ? message.toName : 'USER'
  return (
    <div className={mergeClassNames('flex', fromUser ? 'justify-end' : 'justify-start')}>
      <div
        data-selection-open=""
        data-message-id={message.messageId}
        className={mergeClassNames(
          'max-w-[80ch] rounded-lg px-3 py-2 text-sm',
          fromUser ? 'bg-primary text-primary-foreground' : toUser ? 'bg-blue-500/10' : 'bg-muted',
        )}
      >
        <div className="mb-0.5 text-[11px] opacity-80">
          {fromUser ? '' : `${String(message.fromName ?? '')} `}→ <span className={mergeClassNames(toUser && 'font-semibold text-primary')}>@{toName}</span>
        </div>
        <Images message={message} />
        <div className="break-words">
          <Markdown enableInlineCodeOpen>{content}</Markdown>
        </div>
      </div>
    </div>
  )
}
