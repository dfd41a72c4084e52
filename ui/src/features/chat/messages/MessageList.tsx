import { useCallback, useState, type UIEvent } from 'react'
import { Virtuoso } from 'react-virtuoso'
import type { ChatMessage } from '../../../store'
import { ChatMessageView } from './ChatMessageView'
import { useMessageListScroll } from './useMessageListScroll'

export const FIRST_ITEM_INDEX = 100_000

interface ListContext {
  loadingOlderHistory: boolean
}

function Header({ context }: { context?: ListContext }) {
  if (context?.loadingOlderHistory) {
    return <div className="flex h-8 items-center justify-center text-xs text-muted-foreground">Loading earlier messages…</div>
  }
  return <div className="h-4" />
}

function Footer() {
  return <div className="h-4" />
}

const components = { Header, Footer }
const SCROLLER_STYLE = { height: '100%', overscrollBehavior: 'none' } as const
const itemKey = (_index: number, message: ChatMessage) => message.id
const renderItem = (_index: number, message: ChatMessage) => (
  <div className="px-4">
    <ChatMessageView message={message} />
  </div>
)

export interface MessageListProps {
  messages: ChatMessage[]
  permissionCount: number
  hasMoreHistory: boolean
  loadingOlderHistory: boolean
  onLoadOlderHistory: () => void
}

// Mounted once per session: the caller keys it by the session id.
export function MessageList({ messages, permissionCount, hasMoreHistory, loadingOlderHistory, onLoadOlderHistory }: MessageListProps) {
  const { virtuosoRef, showScrollButton, scrollToBottom, handleFollowOutput, handleScroll, handleAtBottomStateChange, isSettling } =
    useMessageListScroll(messages, { permissionCount })
  const [initialTopMostItemIndex] = useState(() => Math.max(0, messages.length - 1))

  // Older messages put in front lower the first index by their count, so the visible ones stay put.
  const firstId = messages[0]?.id ?? null
  const [anchor, setAnchor] = useState({ firstId, firstItemIndex: FIRST_ITEM_INDEX })
  let firstItemIndex = anchor.firstItemIndex
  if (firstId !== anchor.firstId) {
    if (anchor.firstId !== null) {
      const n = messages.findIndex((m) => m.id === anchor.firstId)
      firstItemIndex = n > 0 ? anchor.firstItemIndex - n : FIRST_ITEM_INDEX
    }
    setAnchor({ firstId, firstItemIndex })
  }

  const startReached = useCallback(() => {
    if (hasMoreHistory && !loadingOlderHistory && !isSettling()) onLoadOlderHistory()
  }, [hasMoreHistory, loadingOlderHistory, onLoadOlderHistory, isSettling])
  // The list reports its start once per arrival; a top reached while it was settling would be lost.
  const onScroll = useCallback(
    (event: UIEvent<HTMLElement>) => {
      handleScroll(event)
      if (event.currentTarget.scrollTop <= 0) startReached()
    },
    [handleScroll, startReached],
  )

  return (
    <div className="relative h-full min-h-0" data-testid="message-list">
      <Virtuoso
        ref={virtuosoRef}
        data={messages}
        context={{ loadingOlderHistory }}
        firstItemIndex={firstItemIndex}
        initialTopMostItemIndex={initialTopMostItemIndex}
        atBottomThreshold={48}
        defaultItemHeight={80}
        increaseViewportBy={{ top: 200, bottom: 200 }}
        computeItemKey={itemKey}
        itemContent={renderItem}
        followOutput={handleFollowOutput}
        onScroll={onScroll}
        atBottomStateChange={handleAtBottomStateChange}
        startReached={startReached}
        components={components}
        style={SCROLLER_STYLE}
      />
      {messages.length === 0 ? (
        <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center text-center">
          <h2 className="text-lg font-semibold">Hi! I&apos;m your AI assistant.</h2>
          <p className="text-sm text-muted-foreground">Ask me anything or give me a task to work on.</p>
        </div>
      ) : null}
      {showScrollButton ? (
        <button
          type="button"
          onClick={scrollToBottom}
          className="absolute bottom-4 left-1/2 -translate-x-1/2 rounded-full border border-border bg-background px-3 py-1 text-xs shadow-md hover:bg-accent"
        >
          ↓ Scroll to bottom
        </button>
      ) : null}
    </div>
  )
}
