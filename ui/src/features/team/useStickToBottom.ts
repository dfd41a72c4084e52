import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react'

const STICK_PX = 24
const UNSTICK_PX = 80
const GUARD_MS = 80
const BUTTON_DELAY_MS = 150

// Keeps a scrolling column at its end while new content arrives, unless the user scrolled away;
// content inserted above the view while away does not move what the user reads.
export function useStickToBottom() {
  const scrollRef = useRef<HTMLDivElement>(null)
  const contentRef = useRef<HTMLDivElement>(null)
  const stuck = useRef(true)
  const lastProgrammatic = useRef(0)
  const buttonTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const [showScrollButton, setShowScrollButton] = useState(false)

  const toEnd = useCallback((smooth = false) => {
    const el = scrollRef.current
    if (!el) return
    lastProgrammatic.current = performance.now()
    if (smooth) el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' })
    else el.scrollTop = el.scrollHeight
  }, [])

  const setStuck = useCallback((value: boolean) => {
    if (stuck.current === value) return
    stuck.current = value
    if (buttonTimer.current) clearTimeout(buttonTimer.current)
    buttonTimer.current = null
    if (value) setShowScrollButton(false)
    else buttonTimer.current = setTimeout(() => setShowScrollButton(true), BUTTON_DELAY_MS)
  }, [])

  useLayoutEffect(() => toEnd(), [toEnd])

  useEffect(() => {
    const scroller = scrollRef.current
    const content = contentRef.current
    if (!scroller || !content) return
    const sizes = new ResizeObserver(() => {
      if (stuck.current) toEnd()
    })
    sizes.observe(content)
    const inserts = new MutationObserver((records) => {
      if (stuck.current) return
      let added = 0
      for (const r of records) {
        for (const node of r.addedNodes) if (node instanceof HTMLElement && node.nextSibling) added += node.offsetHeight
      }
      if (added > 0) {
        lastProgrammatic.current = performance.now()
        scroller.scrollTop += added
      }
    })
    inserts.observe(content, { childList: true, subtree: true })
    const onScroll = () => {
      if (performance.now() - lastProgrammatic.current < GUARD_MS) return
      const distance = scroller.scrollHeight - scroller.clientHeight - scroller.scrollTop
      if (stuck.current && distance > UNSTICK_PX) setStuck(false)
      else if (!stuck.current && distance <= STICK_PX) setStuck(true)
    }
    scroller.addEventListener('scroll', onScroll, { passive: true })
    return () => {
      sizes.disconnect()
      inserts.disconnect()
      scroller.removeEventListener('scroll', onScroll)
      if (buttonTimer.current) clearTimeout(buttonTimer.current)
    }
  }, [toEnd, setStuck])

  const scrollToBottom = useCallback(() => {
    setStuck(true)
    setShowScrollButton(false)
    toEnd(true)
  }, [setStuck, toEnd])

  return { scrollRef, contentRef, showScrollButton, scrollToBottom }
}
