import { AtSign, Users } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Virtuoso, type VirtuosoHandle } from 'react-virtuoso'
import { Button, mergeClassNames } from '../../components/ui'
import type { ChannelMessage } from '../../store'
import { ChannelColumn } from './ChannelColumn'
import { ChannelMessageBubble } from './ChannelMessageBubble'
import { SimpleComposer } from './SimpleComposer'

const START_INDEX = 100000

export interface ChannelTimelineProps {
  channelName: string
  messages: ChannelMessage[]
  hasMoreHistory: boolean
  loading: boolean
  loadingOlderHistory: boolean
  historyError?: string
  loadOlder: () => void
  onRetryHistory: () => void
  input: string
  setInput: (text: string) => void
  onSubmit: () => void
  canSend: boolean
  initFailed: boolean
  initErrorText?: string
  composerRef?: React.Ref<HTMLTextAreaElement>
  width: number
  setWidth: (width: number) => void
  mentionsOnly: boolean
  onToggleMentionsOnly: () => void
}

// Keeps the reading position when older messages are put in front.
function useFirstItemIndex(messages: ChannelMessage[]): number {
  const [state, setState] = useState({ index: START_INDEX, firstId: messages[0]?.messageId, list: messages })
  if (state.list !== messages) {
    const firstId = messages[0]?.messageId
    let index = state.index
    if (firstId !== state.firstId) {
      const k = messages.findIndex((m) => m.messageId === state.firstId)
      index = k > 0 ? state.index - k : START_INDEX
    }
    setState({ index, firstId, list: messages })
    return index
  }
  return state.index
}

export function ChannelTimeline({ composerRef, ...props }: ChannelTimelineProps) {
  const { t } = useTranslation()
  const { messages, hasMoreHistory, loadingOlderHistory, loadOlder } = props
  const firstItemIndex = useFirstItemIndex(messages)
  const virtuoso = useRef<VirtuosoHandle>(null)
  const [initialIndex] = useState(() => Math.max(0, messages.length - 1))
  const previousLength = useRef(messages.length)
  const [atBottom, setAtBottom] = useState(true)

  // Follow new messages when the list was empty or the user just wrote.
  useEffect(() => {
    const before = previousLength.current
    previousLength.current = messages.length
    if (messages.length <= before) return
    if (before === 0 || messages[messages.length - 1].fromSessionId === null || atBottom) {
      virtuoso.current?.scrollToIndex({ index: messages.length - 1, align: 'end' })
    }
  }, [messages, atBottom])

  return (
    <ChannelColumn width={props.width} setWidth={props.setWidth} bodyMode="custom">
      <ChannelColumn.Header>
        <div className="flex h-10 items-center gap-2 border-b border-border px-3 text-sm">
          <Users className="size-4 text-muted-foreground" />
          <span className="min-w-0 flex-1 truncate font-medium">{props.channelName}</span>
          <button
            type="button"
            aria-label={t('channel.mentionsOnlyToggle')}
            title={t('channel.mentionsOnlyToggle')}
            aria-pressed={props.mentionsOnly}
            onClick={props.onToggleMentionsOnly}
            className={mergeClassNames('rounded p-1', props.mentionsOnly ? 'bg-primary text-primary-foreground' : 'hover:bg-accent')}
          >
            <AtSign className="size-3.5" />
          </button>
          <span className="text-[10px] uppercase text-muted-foreground">{t('channel.timelineLabel')}</span>
        </div>
      </ChannelColumn.Header>
      <ChannelColumn.Body>
        {props.historyError ? (
          <div className="flex items-center gap-2 border-b border-border bg-red-500/5 px-3 py-1.5 text-xs">
            <span className="flex-1">{t('channel.historyLoadFailed')}</span>
            <Button size="sm" variant="outline" onClick={props.onRetryHistory}>
              {t('channel.retry')}
            </Button>
          </div>
        ) : null}
        {messages.length === 0 ? (
          <div className="absolute inset-0 flex items-center justify-center text-sm text-muted-foreground">
            {props.loading ? t('channel.loading') : props.historyError ? null : t('channel.noMessagesYet')}
          </div>
        ) : (
          <Virtuoso
            ref={virtuoso}
            className="absolute inset-0"
            style={{ overscrollBehaviorY: 'none' }}
            data={messages}
            computeItemKey={(_, m) => m.messageId}
            firstItemIndex={firstItemIndex}
            initialTopMostItemIndex={initialIndex}
            atBottomThreshold={48}
            defaultItemHeight={96}
            increaseViewportBy={200}
            atBottomStateChange={setAtBottom}
            startReached={() => {
              if (hasMoreHistory && !loadingOlderHistory) loadOlder()
            }}
            components={{
              Header: () => (loadingOlderHistory ? <p className="py-2 text-center text-xs text-muted-foreground">{t('channel.loadingOlder')}</p> : <div className="h-2" />),
              Footer: () => <div className="h-2" />,
            }}
            itemContent={(_, message) => (
              <div className="px-3 py-1.5">
                <ChannelMessageBubble message={message} />
              </div>
            )}
          />
        )}
      </ChannelColumn.Body>
      <ChannelColumn.Composer>
        {props.initFailed ? <div className="border-b border-border bg-red-500/5 px-3 py-1.5 text-xs">{props.initErrorText}</div> : null}
        <SimpleComposer
          ref={composerRef}
          value={props.input}
          onChange={props.setInput}
          onSubmit={props.onSubmit}
          disabled={!props.canSend || props.initFailed}
          placeholder={props.initFailed ? (props.initErrorText ?? '') : t('channel.inputPlaceholder')}
        />
      </ChannelColumn.Composer>
    </ChannelColumn>
  )
}
