import {
  Component,
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
  type RefObject,
  type UIEvent,
} from 'react'
import { flushSync } from 'react-dom'
import { Virtuoso, VirtuosoMockContext, type VirtuosoMockContextValue } from 'react-virtuoso'
import { createStore } from '../../lib/store'
import type { ChatMessage } from '../../store'
import { markdownFontSamples } from '../markdown'
import { BUBBLE_TEXT, ChatMessageView } from './ChatMessageView'
import { EmptyChatGreeting } from './EmptyChatGreeting'
import { TAKE_OVER } from './holdAtEnd'
import { useFirstItemIndex } from './useFirstItemIndex'
import { BOTTOM_ZONE_PX, useMessageListScroll } from './useMessageListScroll'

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
const messageId = (message: ChatMessage) => message.id
const ITEM_HEIGHT = 80

// A list opens at its end. The list's own way there (an initial index) waits four frames, drawing
// nothing, before it scrolls; instead the list is moved to its end as soon as it has a height, and
// rows it draws before it has read that position are empty boxes of the estimated height, so a long
// session never draws its oldest messages only to scroll away from them. All of it happens before
// the first paint.
interface Placement {
  // The list has read its position at the end: rows are drawn for real from here on.
  placed: boolean
  attach: (scroller: HTMLElement | Window | null) => void
  // A box was drawn; returns its cleanup.
  pendingRow: () => () => void
}

function PendingRow({ placement }: { placement: Placement }) {
  useLayoutEffect(() => placement.pendingRow(), [placement])
  return <div style={{ height: ITEM_HEIGHT }} />
}

// The messages as they are now, for the rows: the list is handed a new array only when the ids in
// it change, so that a streamed fragment redraws the one row it grows, not the list and its rows.
interface LiveMessages {
  // The messages of this render, read by rows as they render ...
  set(messages: readonly ChatMessage[]): void
  // ... and told to those drawn once it is on the page.
  tell(): void
  subscribe(listener: () => void): () => void
  // The message now shown for `row` (the list's copy of it, or a newer one with its id); `at`
  // remembers where it stood, so that finding it again is one look while the ids stay.
  current(row: ChatMessage, at: { current: number }): ChatMessage
}

function createLiveMessages(): LiveMessages {
  let messages: readonly ChatMessage[] = []
  // What the drawn rows were last told of.
  const told = createStore<readonly ChatMessage[]>(messages, { notifyUnchanged: true })
  return {
    set(next) {
      messages = next
    },
    tell() {
      told.setState(messages, true)
    },
    subscribe(listener) {
      return told.subscribe(() => listener())
    },
    current(row, at) {
      if (messages[at.current]?.id !== row.id) {
        // The rows drawn are mostly those at the end.
        let i = messages.length - 1
        while (i >= 0 && messages[i]?.id !== row.id) i--
        at.current = i
      }
      return at.current < 0 ? row : messages[at.current]
    },
  }
}

const sameIds = (a: readonly ChatMessage[], b: readonly ChatMessage[]) => {
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) if (a[i]?.id !== b[i]?.id) return false
  return true
}

// `messages`, or the array given last time while the ids are the same, in the same order.
function useRows(messages: ChatMessage[]): ChatMessage[] {
  const [rows, setRows] = useState(messages)
  const next = rows === messages || sameIds(rows, messages) ? rows : messages
  if (next !== rows) setRows(next)
  return next
}

function LiveMessageView({ row, live }: { row: ChatMessage; live: LiveMessages }) {
  const at = useRef(-1)
  const message = useSyncExternalStore(live.subscribe, () => live.current(row, at))
  return <ChatMessageView message={message} />
}

interface RowContext {
  placement: Placement
  // Changes once the list is placed, so that rows still drawn as boxes are drawn again.
  placed: boolean
  live: LiveMessages
}

const renderItem = (_index: number, message: ChatMessage, { placement, live }: RowContext) =>
  placement.placed ? (
    <div className="px-4">
      <LiveMessageView row={message} live={live} />
    </div>
  ) : (
    <PendingRow placement={placement} />
  )

// Older messages put in front: the list shifts its position by the rows' estimated heights and
// corrects it as they are measured, but a page landing within frames of the loading row showing at
// times loses that correction, and the header shrinking as loading ends is not counted at all. Until
// the layout has held still, the message that was first is kept where it stood.
const HOLD_STILL_FRAMES = 10
const HOLD_MAX_MS = 3000

function holdInPlace(el: HTMLElement, id: string, offset: number): () => void {
  const find = () => {
    for (const node of el.querySelectorAll('[data-message-id]')) if (node.getAttribute('data-message-id') === id) return node
    return null
  }
  const hold = () => {
    const node = find()
    if (!node) return false
    const delta = node.getBoundingClientRect().top - el.getBoundingClientRect().top - offset
    if (Math.abs(delta) < 0.5) return false
    el.scrollTop += delta
    return true
  }
  let still = 0
  let frame = 0
  const tick = () => {
    still = hold() ? 0 : still + 1
    if (still >= HOLD_STILL_FRAMES) stop()
    else frame = requestAnimationFrame(tick)
  }
  // Called after layout, before paint: the correction is never seen.
  const observer = new ResizeObserver(() => {
    if (hold()) still = 0
  })
  const content = el.firstElementChild
  if (content) for (const child of content.children) observer.observe(child, { box: 'border-box' })
  const stop = () => {
    cancelAnimationFrame(frame)
    clearTimeout(timer)
    observer.disconnect()
    for (const type of TAKE_OVER) el.removeEventListener(type, stop)
  }
  for (const type of TAKE_OVER) el.addEventListener(type, stop, { passive: true })
  const timer = setTimeout(stop, HOLD_MAX_MS)
  hold()
  frame = requestAnimationFrame(tick)
  return stop
}

// Where the message stands from the top of the scroller, or null when it is not drawn.
function offsetIn(el: HTMLElement | null, id: string): number | null {
  if (!el) return null
  for (const node of el.querySelectorAll('[data-message-id]')) {
    if (node.getAttribute('data-message-id') === id) return node.getBoundingClientRect().top - el.getBoundingClientRect().top
  }
  return null
}

interface KeepPlaceProps {
  firstItemIndex: number
  firstId: string | null
  scroller: RefObject<HTMLElement | null>
  children: ReactNode
}

interface Place {
  id: string
  offset: number
}

// Reads where the first message stands before an older page is committed (the only moment the old
// layout is still there), then holds it there.
class KeepPlace extends Component<KeepPlaceProps> {
  private stopHold: (() => void) | null = null

  getSnapshotBeforeUpdate(prev: KeepPlaceProps): Place | null {
    if (prev.firstId === null || this.props.firstItemIndex >= prev.firstItemIndex) return null
    const offset = offsetIn(this.props.scroller.current, prev.firstId)
    return offset === null ? null : { id: prev.firstId, offset }
  }

  componentDidUpdate(_prev: KeepPlaceProps, _state: unknown, place: Place | null) {
    const el = this.props.scroller.current
    if (!place || !el || typeof ResizeObserver === 'undefined') return
    this.stopHold?.()
    this.stopHold = holdInPlace(el, place.id, place.offset)
  }

  componentWillUnmount() {
    this.stopHold?.()
  }

  render() {
    return this.props.children
  }
}

const nextFrame = (run: () => void) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(run) : queueMicrotask(run))

// redraw: draws the rows still drawn as boxes; placed: the list has been put at its end; holdEnd:
// keeps the last message at the bottom while the rows are measured (their heights change, a shorter
// list for a moment clamps the scroll position), until the user takes over.
function createPlacement(redraw: () => void, placed: () => void, holdEnd: () => void): Placement {
  let reaching = false
  let pending = 0
  let scroller: HTMLElement | null = null
  const placement: Placement = {
    placed: false,
    attach(el) {
      scroller = el instanceof HTMLElement ? el : null
    },
    pendingRow() {
      pending += 1
      const drawn = () => {
        pending -= 1
      }
      if (reaching) return drawn
      reaching = true
      // At the start of the next frame (the scroller attached, the boxes laid out), so that the rows
      // come in the frame that draws them and are put at the end before it paints: the list reads
      // its position from a scroll event, which would come with the frame after; a list that fits
      // gets none and draws its rows again.
      nextFrame(() => {
        const el = scroller
        placement.placed = true
        placed()
        if (!el) return redraw()
        el.scrollTop = el.scrollHeight
        el.dispatchEvent(new Event('scroll'))
        if (pending > 0) redraw()
        holdEnd()
      })
      return drawn
    },
  }
  return placement
}

// Text in a font the page has not drawn yet has the font looked up at its first layout (20-45 ms
// each in the app's engine): the fonts of the rows (the monospace family of code, the medium and
// bold weights) and those of Markdown at a message's size and at the preview's are drawn once while
// the page is idle, one per task, so that neither the first session opened nor an answer's (or a
// previewed document's) first heading, list or code block pays for it.
const FONT_SAMPLES = ['font-mono', 'font-mono font-medium', 'font-medium', 'font-semibold', 'font-bold']

function fontSamples(): HTMLElement[] {
  const rows = FONT_SAMPLES.map((name) => {
    const sample = document.createElement('span')
    sample.className = name
    sample.textContent = 'Aa0'
    return sample
  })
  const answers = markdownFontSamples().map((body) => {
    const message = document.createElement('div')
    message.className = BUBBLE_TEXT
    message.appendChild(body)
    return message
  })
  // The workspace's Markdown preview draws at the page's size.
  return [...rows, ...answers, ...markdownFontSamples()]
}

const whenIdle = (run: () => void) => (typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 2000 }) : setTimeout(run, 0))

export function warmUpFonts() {
  let samples: HTMLElement[] | null = null
  const next = () => {
    samples ??= fontSamples()
    const sample = samples.shift()
    if (!sample) return
    const box = document.createElement('div')
    box.setAttribute('aria-hidden', 'true')
    box.style.cssText = 'position:fixed;top:0;left:-10000px;width:200px;visibility:hidden;pointer-events:none'
    box.appendChild(sample)
    document.body.appendChild(box)
    void box.offsetHeight
    box.remove()
    whenIdle(next)
  }
  whenIdle(next)
}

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
