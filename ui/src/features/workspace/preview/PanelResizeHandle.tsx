import { useRef, useState, type PointerEvent } from 'react'
import { mergeClassNames } from '../../../components/ui'

export const DEFAULT_MIN_PANEL_WIDTH = 300

/** The drag line left of a right-hand panel: moving it left widens the panel, up to half the window. */
export function PanelResizeHandle({
  width,
  onResize,
  minWidth = DEFAULT_MIN_PANEL_WIDTH,
}: {
  width: number
  onResize: (width: number) => void
  minWidth?: number
}) {
  const [dragging, setDragging] = useState(false)
  const start = useRef<{ x: number; width: number } | null>(null)

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    e.preventDefault()
    e.currentTarget.setPointerCapture?.(e.pointerId)
    start.current = { x: e.clientX, width }
    setDragging(true)
    document.body.style.cursor = 'col-resize'
    document.body.style.userSelect = 'none'
  }
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!start.current) return
    const max = Math.max(minWidth, window.innerWidth / 2)
    onResize(Math.round(Math.min(max, Math.max(minWidth, start.current.width + (start.current.x - e.clientX)))))
  }
  const end = () => {
    if (!start.current) return
    start.current = null
    setDragging(false)
    document.body.style.cursor = ''
    document.body.style.userSelect = ''
  }

  return (
    // No width of its own: the panel's left border is the line, and the grip lies over it.
    <div className="group relative w-0 shrink-0">
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize panel"
        aria-valuenow={width}
        className={mergeClassNames('absolute inset-y-0 -left-1.5 -right-1.5 z-10 cursor-col-resize group-hover:bg-primary/30', dragging && 'bg-primary/50')}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={end}
        onPointerCancel={end}
      />
    </div>
  )
}
