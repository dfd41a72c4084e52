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
export function useListTooltip() {
  const root = useRef<HTMLDivElement | null>(null)
  const [shown, setShown] = useState<Shown | null>(null)
  const pending = useRef<{ element: Element | null; timer: number }>({ element: null, timer: 0 })
  const hide = useCallback(() => {
    window.clearTimeout(pending.current.timer)
    pending.current = { element: null, timer: 0 }
    setShown(null)
  }, [])
  const onPointerOver = useCallback(
    (e: ReactPointerEvent) => {
      if (e.pointerType === 'touch') return
      const element = e.target instanceof Element ? e.target.closest('[data-tooltip]') : null
      if (element === pending.current.element) return
      hide()
      if (!element) return
      const timer = window.setTimeout(() => {
        // Read when it opens: the list may have drawn another name into the element meanwhile.
        const text = element.getAttribute('data-tooltip')
        const box = root.current?.getBoundingClientRect()
        if (!text || !box || !element.isConnected) return
        const at = element.getBoundingClientRect()
        setShown({ text, top: at.top - box.top, left: at.left - box.left, width: at.width, height: at.height })
      }, TOOLTIP_DELAY_MS)
      pending.current = { element, timer }
    },
    [hide],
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
