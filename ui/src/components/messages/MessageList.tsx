import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type UIEvent } from 'react'
import { flushSync } from 'react-dom'
import { Virtuoso, VirtuosoMockContext, type VirtuosoMockContextValue } from 'react-virtuoso'
import type { ChatMessage } from '../../store'
import { ChatMessageView } from './ChatMessageView'
import { EmptyChatGreeting } from './EmptyChatGreeting'
import { KeepPlace } from './KeepPlace'
import { createPlacement, ITEM_HEIGHT, PendingRow, type Placement } from './listPlacement'
import { createLiveMessages, useRows, type LiveMessages } from './liveMessages'
import { useFirstItemIndex } from './useFirstItemIndex'
import { BOTTOM_ZONE_PX, useMessageListScroll } from './useMessageListScroll'

export { warmUpFonts } from './warmUpFonts'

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
const itemKey = (_index: number, id: string) => id
const messageId = (message: ChatMessage) => message.id

function LiveMessageView({ id, live }: { id: string; live: LiveMessages }) {
  const at = useRef(-1)
  const message = useSyncExternalStore(live.subscribe, () => live.current(id, at))
  return message ? <ChatMessageView message={message} /> : null
}

interface RowContext {
  placement: Placement
  // Changes once the list is placed, so that rows still drawn as boxes are drawn again.
  placed: boolean
  live: LiveMessages
}

const renderItem = (_index: number, id: string, { placement, live }: RowContext) =>
  placement.placed ? (
    <div className="px-4">
      <LiveMessageView id={id} live={live} />
    </div>
  ) : (
    <PendingRow placement={placement} />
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
  const {
    virtuosoRef,
    attachScroller: attachToScroll,
    holdEnd,
    showScrollButton,
    scrollToBottom,
    handleFollowOutput,
    handleScroll,
    handleAtBottomStateChange,
    isSettling,
  } = useMessageListScroll(messages, { permissionCount })
  const [placed, setPlaced] = useState(false)
  const [told, setTold] = useState(true)
  const [placement] = useState<Placement>(() =>
    createPlacement(
      () => flushSync(() => setPlaced(true)),
      // Before anything scrolls the list: told heights also stand in for its scrolling.
      () => flushSync(() => setTold(false)),
      holdEnd,
    ),
  )
  const [extension, setExtension] = useState(NO_EXTENSION)
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setExtension(VIEWPORT_EXTENSION))
    })
    return () => cancelAnimationFrame(frame)
  }, [])

  const firstItemIndex = useFirstItemIndex(messages, messageId)
  const scrollerRef = useRef<HTMLElement | null>(null)
  const attachScroller = useCallback(
    (el: HTMLElement | Window | null) => {
      scrollerRef.current = el instanceof HTMLElement ? el : null
      placement.attach(el)
      attachToScroll(el)
    },
    [placement, attachToScroll],
  )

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

  const rows = useRows(messages)
  const [live] = useState(createLiveMessages)
  live.set(messages)
  useLayoutEffect(() => live.tell(), [live, messages])
  const context = useMemo<RowContext>(() => ({ placement, placed, live }), [placement, placed, live])

  // The list learns its height from a resize observer a frame after it is drawn; until it is placed
  // it is told the height of its box, read before it is first drawn, so that it draws its rows at
  // once.
  const hostRef = useRef<HTMLDivElement>(null)
  const [boxHeight, setBoxHeight] = useState<number | null>(null)
  useLayoutEffect(() => setBoxHeight(hostRef.current?.clientHeight ?? 0), [])
  const toldHeight = useMemo(
    () => (boxHeight ? ({ viewportHeight: boxHeight, itemHeight: undefined } as unknown as VirtuosoMockContextValue) : undefined),
    [boxHeight],
  )

  // The same element while only the loading state changes: the list takes every render of its own
  // while the viewport grows as a reason to jump to the end.
  const list = useMemo(
    () => (
      <Virtuoso
        ref={virtuosoRef}
        data={rows}
        firstItemIndex={firstItemIndex}
        context={context}
        scrollerRef={attachScroller}
        atBottomThreshold={BOTTOM_ZONE_PX}
        defaultItemHeight={ITEM_HEIGHT}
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
    [virtuosoRef, rows, firstItemIndex, context, attachScroller, extension, handleFollowOutput, onScroll, handleAtBottomStateChange, startReached],
  )

  return (
    <div ref={hostRef} className="relative h-full min-h-0" data-testid="message-list">
      {boxHeight === null ? null : (
        <VirtuosoMockContext.Provider value={told ? toldHeight : undefined}>
          <LoadingOlderContext.Provider value={loadingOlderHistory}>
            <KeepPlace firstItemIndex={firstItemIndex} firstId={messages[0]?.id ?? null} scroller={scrollerRef}>
              {list}
            </KeepPlace>
          </LoadingOlderContext.Provider>
        </VirtuosoMockContext.Provider>
      )}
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
