import { useCallback, useEffect, useRef, useState, type UIEvent } from 'react'
import type { VirtuosoHandle } from 'react-virtuoso'
import { followLastRow, holdAtEnd, TAKE_OVER } from './holdAtEnd'

export const PROGRAMMATIC_SCROLL_GRACE_MS = 80
export const SCROLLED_UP_DISTANCE_PX = 80
export const UPWARD_MOVE_PX = 10
export const SCROLL_BUTTON_DELAY_MS = 150
// The list's bottom zone (its at-bottom threshold).
export const BOTTOM_ZONE_PX = 48
const SETTLE_MS = 300

export interface MessageListScrollOptions {
  permissionCount?: number
  isStreaming?: (last: unknown) => boolean
  shouldScrollOnAppend?: (last: unknown, lengths: { previousLength: number; currentLength: number }) => boolean
}

function defaultIsStreaming(last: unknown): boolean {
  if (!last || typeof last !== 'object') return false
  const item = last as { role?: unknown; isStreaming?: unknown }
  return ('role' in item || 'isStreaming' in item) && item.isStreaming === true
}

function isUserMessage(last: unknown): boolean {
  return !!last && typeof last === 'object' && (last as { role?: unknown }).role === 'user'
}

// Follows the output while the user stays at the end; an upward scroll away from the end stops it.
// Handlers keep their identity and read refs, so scrolling renders nothing but the button.
export function useMessageListScroll(items: readonly unknown[], options: number | MessageListScrollOptions = {}) {
  const opts = typeof options === 'number' ? { permissionCount: options } : options
  const permissionCount = opts.permissionCount ?? 0
  const virtuosoRef = useRef<VirtuosoHandle>(null)
  const [showScrollButton, setShowScrollButton] = useState(false)
  const userScrolledUp = useRef(false)
  const lastScrollTop = useRef(0)
  const previousLength = useRef(items.length)
  const streamedBefore = useRef(false)
  const lastProgrammaticScroll = useRef(0)
  const buttonTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const previousPermissionCount = useRef(permissionCount)
  // The list leaves its bottom zone also when the output grows faster than it follows (many
  // messages in one frame, a loaded machine) while the view has not moved up. The view has moved
  // away only when it stands more than the zone above where it last was at the end (its top and its
  // distance to the end then); a view moved down since, by the list following, is at the end there.
  const endTop = useRef(0)
  const endDistance = useRef(0)
  const movedAway = useRef(false)
  const latest = useRef({ items, isStreaming: opts.isStreaming ?? defaultIsStreaming, shouldScrollOnAppend: opts.shouldScrollOnAppend })
  useEffect(() => {
    latest.current = { items, isStreaming: opts.isStreaming ?? defaultIsStreaming, shouldScrollOnAppend: opts.shouldScrollOnAppend }
  })

  // The list's own jump to an index looks at the layout once, within 150 ms, and a loaded machine
  // lays the rows out later: the end is held instead until the list has laid it out and the answer
  // there is complete.
  const atBottom = useRef(false)
  // The user moving the list (not the list moving itself): nothing holds it at the end again until
  // it is back there or asked to go there.
  const tookOver = useRef(false)
  const scroller = useRef<HTMLElement | null>(null)
  const detachScroller = useRef<(() => void) | null>(null)
  const attachScroller = useCallback((el: HTMLElement | Window | null) => {
    detachScroller.current?.()
    detachScroller.current = null
    scroller.current = el instanceof HTMLElement ? el : null
    if (!scroller.current) return
    const list = scroller.current
    // The list's scroll to an index (its following of the output) tries again by itself while rows
    // change size, whatever the user did meanwhile: a second after a smooth one began, or within
    // 150 ms of an instant one. Once the user has left the end, its moves down are dropped (until
    // the list hands over null as it unmounts).
    const own = list.scrollTo
    list.scrollTo = function scrollTo(...args: unknown[]) {
      const [first, second] = args
      const top = typeof first === 'number' ? second : (first as ScrollToOptions | undefined)?.top
      if (typeof top === 'number' && top > list.scrollTop && (userScrolledUp.current || movedAway.current)) return
      Reflect.apply(own, list, args)
    } as HTMLElement['scrollTo']
    // What follows the user's input is the user's, however soon after the list moved itself.
    const onInput = () => {
      lastProgrammaticScroll.current = 0
      tookOver.current = true
    }
    for (const type of TAKE_OVER) list.addEventListener(type, onInput, { passive: true })
    const stopFollowing = followLastRow(list, {
      atEndPx: BOTTOM_ZONE_PX,
      mayFollow: () => !tookOver.current && !userScrolledUp.current && !movedAway.current,
      follow: () => virtuosoRef.current?.scrollToIndex({ index: 'LAST', align: 'end', behavior: 'auto' }),
    })
    detachScroller.current = () => {
      Reflect.deleteProperty(list, 'scrollTo')
      for (const type of TAKE_OVER) list.removeEventListener(type, onInput)
      stopFollowing()
    }
  }, [])
  const stopHold = useRef<(() => void) | null>(null)
  const holding = useRef(false)
  useEffect(() => () => stopHold.current?.(), [])
  // Puts the list at its end now and keeps it there (see holdAtEnd).
  const holdEnd = useCallback(() => {
    stopHold.current?.()
    const el = scroller.current
    if (!el) {
      virtuosoRef.current?.scrollToIndex({ index: 'LAST', align: 'end', behavior: 'auto' })
      return
    }
    holding.current = true
    stopHold.current = holdAtEnd(el, {
      count: () => latest.current.items.length,
      done: () => {
        const list = latest.current.items
        return atBottom.current && !latest.current.isStreaming(list[list.length - 1])
      },
      ended: () => {
        holding.current = false
      },
    })
  }, [])

  // Asked to go to the end: whatever the user did to leave it no longer counts.
  const forgetLeaving = useCallback(() => {
    tookOver.current = false
    userScrolledUp.current = false
    movedAway.current = false
    endTop.current = 0
  }, [])

  const jumpPending = useRef(false)
  const jumpToEnd = useCallback(() => {
    forgetLeaving()
    jumpPending.current = true
    requestAnimationFrame(() => {
      jumpPending.current = false
      lastProgrammaticScroll.current = Date.now()
      holdEnd()
    })
  }, [forgetLeaving, holdEnd])

  const scrollToBottom = useCallback(() => {
    forgetLeaving()
    lastProgrammaticScroll.current = Date.now()
    virtuosoRef.current?.scrollToIndex({ index: 'LAST', align: 'end', behavior: 'smooth' })
  }, [forgetLeaving])

  // True while the list moves itself to the end: a first load is drawn from the top for a frame,
  // and reaching the top then is not the user asking for older history.
  const isSettling = useCallback(() => jumpPending.current || Date.now() - lastProgrammaticScroll.current < SETTLE_MS, [])

  const handleFollowOutput = useCallback((isAtBottom: boolean): false | 'auto' | 'smooth' => {
    if (userScrolledUp.current || (!isAtBottom && movedAway.current)) return false
    const list = latest.current.items
    return latest.current.isStreaming(list[list.length - 1]) ? 'auto' : 'smooth'
  }, [])

  const handleScroll = useCallback((event: UIEvent<HTMLElement>) => {
    const el = event.currentTarget
    const top = el.scrollTop
    const distanceToEnd = el.scrollHeight - el.clientHeight - top
    if (distanceToEnd <= BOTTOM_ZONE_PX) {
      endTop.current = top
      endDistance.current = distanceToEnd
    } else if (top > endTop.current) {
      endTop.current = top
      endDistance.current = 0
    }
    // While the end is held, the list moves itself (the user taking over ends the hold first).
    if (holding.current || Date.now() - lastProgrammaticScroll.current < PROGRAMMATIC_SCROLL_GRACE_MS) {
      lastScrollTop.current = top
      return
    }
    movedAway.current = endDistance.current + endTop.current - top > BOTTOM_ZONE_PX
    if (top - lastScrollTop.current < -UPWARD_MOVE_PX && distanceToEnd > SCROLLED_UP_DISTANCE_PX) userScrolledUp.current = true
    lastScrollTop.current = top
  }, [])

  const handleAtBottomStateChange = useCallback((isAtBottom: boolean) => {
    atBottom.current = isAtBottom
    if (buttonTimer.current) clearTimeout(buttonTimer.current)
    buttonTimer.current = null
    if (isAtBottom) {
      tookOver.current = false
      setShowScrollButton(false)
      userScrolledUp.current = false
      movedAway.current = false
      return
    }
    buttonTimer.current = setTimeout(() => {
      buttonTimer.current = null
      setShowScrollButton(true)
    }, SCROLL_BUTTON_DELAY_MS)
  }, [])

  useEffect(
    () => () => {
      if (buttonTimer.current) clearTimeout(buttonTimer.current)
    },
    [],
  )

  useEffect(() => {
    const previous = previousLength.current
    const current = items.length
    previousLength.current = current
    // A hold ends once the end is reached with the last answer complete, which in a stream of many
    // answers comes between two of them; the list's own following then looks at a grown last row
    // only within fixed times after a change. So while the output follows, what streams in is held
    // at the end again.
    const streamed = latest.current.isStreaming(items[current - 1]) || streamedBefore.current
    streamedBefore.current = latest.current.isStreaming(items[current - 1])
    if (streamed && !holding.current && !jumpPending.current && !tookOver.current && !userScrolledUp.current && !movedAway.current && previous > 0) holdEnd()
    if (current <= previous) return
    const last = items[current - 1]
    const rule = latest.current.shouldScrollOnAppend
    const scroll = rule ? rule(last, { previousLength: previous, currentLength: current }) : (previous === 0 && current > 0) || isUserMessage(last)
    if (scroll) jumpToEnd()
  }, [items, jumpToEnd, holdEnd])

  useEffect(() => {
    if (permissionCount > previousPermissionCount.current) jumpToEnd()
    previousPermissionCount.current = permissionCount
  }, [permissionCount, jumpToEnd])

  return { virtuosoRef, attachScroller, holdEnd, showScrollButton, scrollToBottom, handleFollowOutput, handleScroll, handleAtBottomStateChange, isSettling }
}
