import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type UIEvent } from 'react'
import { Virtuoso } from 'react-virtuoso'
import type { ChatMessage } from '../../../store'
import { ChatMessageView } from './ChatMessageView'
import { EmptyChatGreeting } from './EmptyChatGreeting'
import { useMessageListScroll } from './useMessageListScroll'

export const FIRST_ITEM_INDEX = 100_000

// The header reads the loading state from a context of ours, not from the list's props, so that the
// list does not render again when loading starts (see `list` below).
const LoadingOlderContext = createContext(false)

function Header() {
  if (useContext(LoadingOlderContext)) {
    return <div className="flex h-8 items-center justify-center text-xs text-muted-foreground">Loading earlier messages…</div>
  }
  return <div className="h-4" />
}

function Footer() {
  return <div className="h-4" />
}

const components = { Header, Footer }
// Messages drawn beyond the viewport, for smooth scrolling; none for the first paint, so a long
// session shows what is on screen before it draws what is not.
const VIEWPORT_EXTENSION = { top: 200, bottom: 200 }
const NO_EXTENSION = { top: 0, bottom: 0 }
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
  const [extension, setExtension] = useState(NO_EXTENSION)
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setExtension(VIEWPORT_EXTENSION))
    })
    return () => cancelAnimationFrame(frame)
  }, [])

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

  // Stable while loading starts and ends: these handlers read the latest values.
  const latest = useRef({ hasMoreHistory, loadingOlderHistory, onLoadOlderHistory })
  useEffect(() => {
    latest.current = { hasMoreHistory, loadingOlderHistory, onLoadOlderHistory }
  })
  const startReached = useCallback(() => {
    const now = latest.current
    if (now.hasMoreHistory && !now.loadingOlderHistory && !isSettling()) now.onLoadOlderHistory()
  }, [isSettling])
  // The list reports its start once per arrival; a top reached while it was settling would be lost.
  const onScroll = useCallback(
    (event: UIEvent<HTMLElement>) => {
      handleScroll(event)
      if (event.currentTarget.scrollTop <= 0) startReached()
    },
    [handleScroll, startReached],
  )

  // The same element while only the loading state changes: the list takes every render of its own
  // while the viewport grows as a reason to jump to the end.
  const list = useMemo(
    () => (
      <Virtuoso
        ref={virtuosoRef}
        data={messages}
        firstItemIndex={firstItemIndex}
        initialTopMostItemIndex={initialTopMostItemIndex}
        atBottomThreshold={48}
        defaultItemHeight={80}
        increaseViewportBy={extension}
        computeItemKey={itemKey}
        itemContent={renderItem}
        followOutput={handleFollowOutput}
        onScroll={onScroll}
        atBottomStateChange={handleAtBottomStateChange}
        startReached={startReached}
        components={components}
        style={SCROLLER_STYLE}
      />
    ),
    [virtuosoRef, messages, firstItemIndex, initialTopMostItemIndex, extension, handleFollowOutput, onScroll, handleAtBottomStateChange, startReached],
  )

  return (
    <div className="relative h-full min-h-0" data-testid="message-list">
      <LoadingOlderContext.Provider value={loadingOlderHistory}>{list}</LoadingOlderContext.Provider>
      {messages.length === 0 ? <EmptyChatGreeting /> : null}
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
