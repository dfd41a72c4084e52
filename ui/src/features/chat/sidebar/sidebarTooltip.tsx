import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactElement } from 'react'
import { TOOLTIP_DELAY_MS, Tooltip, TooltipContent, TooltipTrigger } from '../../../components/ui'

const content = (text: string) => (
  <TooltipContent side="bottom" align="start" className="max-w-80 whitespace-pre-line break-words">
    {text}
  </TooltipContent>
)

// The kit's tooltip on a name in the sidebar's lists: below it, from its start, line breaks kept.
export function withTooltip(element: ReactElement, text: string) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>{element}</TooltipTrigger>
      {content(text)}
    </Tooltip>
  )
}

// Where the list's tooltip stands, in the list's own box.
interface Shown {
  text: string
  top: number
  left: number
  width: number
  height: number
}

// One tooltip for a long list: the `data-tooltip` text of the name the pointer rests on, after the
// page's tooltip delay, laid under that name. Rows stay plain markup holding no tooltip of their
// own, and keep their elements (both clicks of a double click must land on the same one).
// `root` goes on the list's element, which must be `relative`, and `tooltip` inside it.
// While one is shown or pending, a change of the page (the list reordered under a still pointer, a
// dialog opened over it) looks again at what is under the pointer: the tooltip follows that name,
// or closes when there is none.
export function useListTooltip() {
  const root = useRef<HTMLDivElement | null>(null)
  const [shown, setShownState] = useState<Shown | null>(null)
  const shownRef = useRef<Shown | null>(null)
  const pending = useRef<{ element: Element | null; timer: number }>({ element: null, timer: 0 })
  const pointer = useRef<{ x: number; y: number } | null>(null)
  const watch = useRef<{ observer: MutationObserver | null; frame: number }>({ observer: null, frame: 0 })
  const setShown = useCallback((next: Shown | null) => {
    shownRef.current = next
    setShownState(next)
  }, [])
  const place = useCallback((element: Element): Shown | null => {
    const text = element.getAttribute('data-tooltip')
    const box = root.current?.getBoundingClientRect()
    if (!text || !box || !element.isConnected) return null
    const at = element.getBoundingClientRect()
    return { text, top: at.top - box.top, left: at.left - box.left, width: at.width, height: at.height }
  }, [])
  const hide = useCallback(() => {
    window.clearTimeout(pending.current.timer)
    pending.current = { element: null, timer: 0 }
    watch.current.observer?.disconnect()
    window.cancelAnimationFrame(watch.current.frame)
    watch.current = { observer: null, frame: 0 }
    setShown(null)
  }, [setShown])
  // The name the tooltip is for: shown at once, or after the delay.
  const target = useCallback(
    (element: Element, at: 'now' | 'later') => {
      window.clearTimeout(pending.current.timer)
      // Read when it opens: the list may have drawn another name into the element meanwhile.
      const open = () => setShown(place(element))
      pending.current = { element, timer: at === 'now' ? 0 : window.setTimeout(open, TOOLTIP_DELAY_MS) }
      if (at === 'now') open()
    },
    [place, setShown],
  )
  const follow = useCallback(() => {
    watch.current.frame = 0
    const p = pointer.current
    const element = pending.current.element
    if (!p || !element) return
    const top = document.elementFromPoint(p.x, p.y)
    const under = top && root.current?.contains(top) ? top.closest('[data-tooltip]') : null
    const current = shownRef.current
    if (!under) return hide()
    if (under !== element) return target(under, current ? 'now' : 'later')
    const now = current ? place(element) : null
    if (current && (!now || now.text !== current.text || now.top !== current.top || now.left !== current.left)) setShown(now)
  }, [hide, place, setShown, target])
  const start = useCallback(
    (element: Element) => {
      target(element, 'later')
      const observer = new MutationObserver(() => {
        if (!watch.current.frame) watch.current.frame = window.requestAnimationFrame(follow)
      })
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['data-tooltip'] })
      watch.current = { observer, frame: 0 }
    },
    [follow, target],
  )
  const onPointerOver = useCallback(
    (e: ReactPointerEvent) => {
      if (e.pointerType === 'touch') return
      pointer.current = { x: e.clientX, y: e.clientY }
      const element = e.target instanceof Element ? e.target.closest('[data-tooltip]') : null
      if (element === pending.current.element) return
      hide()
      if (element) start(element)
    },
    [hide, start],
  )
  useEffect(() => hide, [hide])
  const tooltip = useMemo(
    () => (
      <Tooltip open={shown !== null} onOpenChange={(open) => (open ? undefined : hide())}>
        <TooltipTrigger asChild>
          <span
            aria-hidden
            className="pointer-events-none absolute"
            style={shown ? { top: shown.top, left: shown.left, width: shown.width, height: shown.height } : { top: 0, left: 0 }}
          />
        </TooltipTrigger>
        {content(shown?.text ?? '')}
      </Tooltip>
    ),
    [shown, hide],
  )
  return { root, onPointerOver, hide, tooltip }
}
