import { useEffect, useState, type RefObject } from 'react'

// Width of the referenced element in pixels (0 while there is none), following its resizes.
export function useElementWidth(ref: RefObject<HTMLElement | null>): number {
  const [measured, setMeasured] = useState<{ element: HTMLElement | null; width: number }>({ element: null, width: 0 })
  useEffect(() => {
    const element = ref.current
    const take = (width: number) => setMeasured({ element, width })
    if (!element) {
      queueMicrotask(() => take(0))
      return
    }
    queueMicrotask(() => take(element.clientWidth))
    if (typeof ResizeObserver === 'undefined') return
    const observer = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1]
      if (entry) take(entry.contentRect.width)
    })
    observer.observe(element)
    return () => observer.disconnect()
  }, [ref])
  return measured.width
}
