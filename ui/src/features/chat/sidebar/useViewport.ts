import { useCallback, useRef, useSyncExternalStore } from 'react'

interface Viewport {
  // The row at the top of the view and how many rows fit, counted in row heights from the list's
  // top; the root font size the heights are made of, and the height of half the window.
  first: number
  rows: number
  rem: number
  halfWindow: number
}

const FIRST_VIEWPORT: Viewport = { first: 0, rows: 30, rem: 16, halfWindow: 400 }
const sameViewport = (a: Viewport, b: Viewport) => a.first === b.first && a.rows === b.rows && a.rem === b.rem && a.halfWindow === b.halfWindow

// Where the view of the scrolling list stands; the list starts at the top of the scrolling
// content. It is measured on scroll and resize, where the layout is fresh, never while a keystroke
// renders, and it changes only when the view crosses a row's edge.
export function useViewport(scrollParent: HTMLElement | null): Viewport {
  const latest = useRef(FIRST_VIEWPORT)
  const subscribe = useCallback(
    (notify: () => void) => {
      if (!scrollParent) return () => {}
      let { rem, halfWindow } = latest.current
      const measure = () => {
        const row = 2 * rem
        const next = { first: Math.max(0, Math.floor(scrollParent.scrollTop / row)), rows: Math.ceil(scrollParent.clientHeight / row) + 1, rem, halfWindow }
        if (sameViewport(next, latest.current)) return
        latest.current = next
        notify()
      }
      const resized = () => {
        rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16
        halfWindow = window.innerHeight / 2
        measure()
      }
      resized()
      scrollParent.addEventListener('scroll', measure, { passive: true })
      const observer = new ResizeObserver(resized)
      observer.observe(scrollParent)
      return () => {
        scrollParent.removeEventListener('scroll', measure)
        observer.disconnect()
      }
    },
    [scrollParent],
  )
  // The same reader every render: a new one would have React check the store again after each
  // commit, which schedules a task per keystroke.
  const read = useCallback(() => latest.current, [])
  return useSyncExternalStore(subscribe, read)
}
