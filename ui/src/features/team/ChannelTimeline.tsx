import { AtSign, Users } from 'lucide-react'
import { useCallback, useRef, useState, type RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { Virtuoso } from 'react-virtuoso'
import { Button, mergeClassNames } from '../../components/ui'
import type { Attachment, ChannelMessage } from '../../store'
import { ChatComposer, type ComposerHandle, type SlashCommand, type VoiceController } from '../../components/composer'
import { BOTTOM_ZONE_PX, SessionInitErrorBanner, useFirstItemIndex, useMessageListScroll } from '../../components/messages'
import { ChannelColumn, ScrollToBottomPill } from './ChannelColumn'
import { ChannelMessageBubble } from './ChannelMessageBubble'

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
  attachments: Attachment[]
  setAttachments: (update: (list: Attachment[]) => Attachment[]) => void
  onSubmit: (text: string, attachments: Attachment[]) => void
  canSend: boolean
  // The lead's session and its initialisation.
  sessionId: string | null
  initState?: string
  initError?: string
  initErrorReason?: string
  composerRef?: RefObject<ComposerHandle | null>
  composerVoice?: VoiceController
  slashCommands?: readonly SlashCommand[]
  width: number
  setWidth: (width: number) => void
  mentionsOnly: boolean
  onToggleMentionsOnly: () => void
}

const messageId = (message: ChannelMessage) => message.messageId

// Scrolls to the end when the list was empty or the user just wrote; otherwise it follows only
// while the reader stays at the end.
const followRule = (last: unknown, { previousLength }: { previousLength: number }) =>
  previousLength === 0 || (last as ChannelMessage | undefined)?.fromSessionId === null

export function ChannelTimeline({ composerRef, ...props }: ChannelTimelineProps) {
  const { t } = useTranslation()
  const { messages, hasMoreHistory, loadingOlderHistory, loadOlder } = props
  const firstItemIndex = useFirstItemIndex(messages, messageId)
  const [initialIndex] = useState(() => Math.max(0, messages.length - 1))
  const { virtuosoRef, attachScroller, showScrollButton, scrollToBottom, handleFollowOutput, handleScroll, handleAtBottomStateChange } = useMessageListScroll(
    messages,
    {
      shouldScrollOnAppend: followRule,
    },
  )
  const loadOlderIfAny = useCallback(() => {
    if (hasMoreHistory && !loadingOlderHistory) loadOlder()
  }, [hasMoreHistory, loadingOlderHistory, loadOlder])
  // The list is drawn from its top for a moment before it takes its place at the end: a start
  // reached then is not the reader asking for older messages. It counts once the list has been at
  // its end, and the one held back then only if the top is still in view (a list that fits).
  const scroller = useRef<HTMLElement | null>(null)
  const placed = useRef(false)
  const startHeldBack = useRef(false)
  const startReached = useCallback(() => {
    if (placed.current) loadOlderIfAny()
    else startHeldBack.current = true
  }, [loadOlderIfAny])
  const atBottomStateChange = useCallback(
    (atBottom: boolean) => {
      handleAtBottomStateChange(atBottom)
      if (!atBottom || placed.current) return
      placed.current = true
      if (startHeldBack.current && (scroller.current?.scrollTop ?? 0) <= 0) loadOlderIfAny()
    },
    [handleAtBottomStateChange, loadOlderIfAny],
  )
  const scrollerRef = useCallback(
    (el: HTMLElement | Window | null) => {
      scroller.current = el instanceof HTMLElement ? el : null
      attachScroller(el)
    },
    [attachScroller],
  )
  const localComposer = useRef<ComposerHandle>(null)
  const initFailed = props.initState === 'failed'
  const placeholder = initFailed
    ? props.initErrorReason === 'lost_context'
      ? t('chat.lostContext.message')
      : props.initError || t('chat.sessionInitFailed')
    : t('channel.inputPlaceholder')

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
            ref={virtuosoRef}
            className="absolute inset-0"
            style={{ overscrollBehaviorY: 'none' }}
            data={messages}
            computeItemKey={(_, m) => m.messageId}
            firstItemIndex={firstItemIndex}
            initialTopMostItemIndex={initialIndex}
            atBottomThreshold={BOTTOM_ZONE_PX}
            defaultItemHeight={96}
            increaseViewportBy={200}
            followOutput={handleFollowOutput}
            onScroll={handleScroll}
            atBottomStateChange={atBottomStateChange}
            startReached={startReached}
            scrollerRef={scrollerRef}
            components={{
              Header: () =>
                loadingOlderHistory ? <p className="py-2 text-center text-xs text-muted-foreground">{t('channel.loadingOlder')}</p> : <div className="h-2" />,
              Footer: () => <div className="h-2" />,
            }}
            itemContent={(_, message) => (
              <div className="px-3 py-1.5">
                <ChannelMessageBubble message={message} />
              </div>
            )}
          />
        )}
        {showScrollButton && messages.length > 0 ? <ScrollToBottomPill onClick={scrollToBottom} /> : null}
      </ChannelColumn.Body>
      <ChannelColumn.Composer>
        {initFailed ? <SessionInitErrorBanner sessionId={props.sessionId} error={props.initError} errorReason={props.initErrorReason} /> : null}
        <ChatComposer
          ref={composerRef ?? localComposer}
          value={props.input}
          onChange={props.setInput}
          attachments={props.attachments}
          onAttachmentsChange={props.setAttachments}
          onSubmit={props.onSubmit}
          canSend={props.canSend && !initFailed}
          isProcessing={false}
          placeholder={placeholder}
          slashCommands={props.slashCommands}
          voice={props.composerVoice}
        />
      </ChannelColumn.Composer>
    </ChannelColumn>
  )
}
