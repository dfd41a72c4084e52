import { useLayoutEffect } from 'react'

export const ITEM_HEIGHT = 80

// A list opens at its end. The list's own way there (an initial index) waits four frames, drawing
// nothing, before it scrolls; instead the list is moved to its end as soon as it has a height, and
// rows it draws before it has read that position are empty boxes of the estimated height, so a long
// session never draws its oldest messages only to scroll away from them. All of it happens before
// the first paint.
export interface Placement {
  // The list has read its position at the end: rows are drawn for real from here on.
  placed: boolean
  attach: (scroller: HTMLElement | Window | null) => void
  // A box was drawn; returns its cleanup.
  pendingRow: () => () => void
}

export function PendingRow({ placement }: { placement: Placement }) {
  useLayoutEffect(() => placement.pendingRow(), [placement])
  return <div style={{ height: ITEM_HEIGHT }} />
}

const nextFrame = (run: () => void) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(run) : queueMicrotask(run))

// redraw: draws the rows still drawn as boxes; placed: the list has been put at its end; holdEnd:
// keeps the last message at the bottom while the rows are measured (their heights change, a shorter
// list for a moment clamps the scroll position), until the user takes over.
export function createPlacement(redraw: () => void, placed: () => void, holdEnd: () => void): Placement {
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
