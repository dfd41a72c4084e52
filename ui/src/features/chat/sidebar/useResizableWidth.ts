import { useCallback, useEffect, useRef, useState, type PointerEvent } from 'react'

interface Options {
  initialWidth: number
  minWidth?: number
  maxWidth?: number
  edge?: 'left' | 'right'
  onResize: (width: number) => void
  onResizeEnd?: (width: number) => void
}

// Drags a panel edge; the width is clamped on every move and reported once more when the drag ends.
export function useResizableWidth({ initialWidth, minWidth = 300, maxWidth, edge = 'left', onResize, onResizeEnd }: Options) {
  const [isResizing, setResizing] = useState(false)
  const latest = useRef({ onResize, onResizeEnd })
  useEffect(() => {
    latest.current = { onResize, onResizeEnd }
  }, [onResize, onResizeEnd])
  const onPointerDown = useCallback(
    (e: PointerEvent) => {
      e.preventDefault()
      const startX = e.clientX
      const startWidth = initialWidth
      let width = startWidth
      const body = document.body.style
      const saved = { cursor: body.cursor, userSelect: body.userSelect }
      body.cursor = 'col-resize'
      body.userSelect = 'none'
      setResizing(true)
      const move = (ev: globalThis.PointerEvent) => {
        const delta = edge === 'left' ? startX - ev.clientX : ev.clientX - startX
        const max = maxWidth ?? window.innerWidth / 2
        width = Math.min(max, Math.max(minWidth, startWidth + delta))
        latest.current.onResize(width)
      }
      let ended = false
      const end = () => {
        if (ended) return
        ended = true
        document.removeEventListener('pointermove', move)
        document.removeEventListener('pointerup', end)
        document.removeEventListener('pointercancel', end)
        window.removeEventListener('blur', end)
        body.cursor = saved.cursor
        body.userSelect = saved.userSelect
        setResizing(false)
        latest.current.onResizeEnd?.(width)
      }
      document.addEventListener('pointermove', move)
      document.addEventListener('pointerup', end)
      document.addEventListener('pointercancel', end)
      window.addEventListener('blur', end)
    },
    [initialWidth, minWidth, maxWidth, edge],
  )
  return { onPointerDown, isResizing }
}
