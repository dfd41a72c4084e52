import { useEffect, useRef, useState, type ReactNode } from 'react'

const DURATION_MS = 300

// Grows from zero to its natural height when opened and shrinks before unmounting when closed.
export function AnimatedCollapse({ open, children }: { open: boolean; children: ReactNode }) {
  const [mounted, setMounted] = useState(open)
  const [height, setHeight] = useState<number | 'auto'>(open ? 'auto' : 0)
  const inner = useRef<HTMLDivElement>(null)

  if (open && !mounted) setMounted(true)

  useEffect(() => {
    if (!mounted) return
    const natural = () => inner.current?.scrollHeight ?? 0
    if (open) {
      const frame = requestAnimationFrame(() => setHeight(natural()))
      const done = setTimeout(() => setHeight('auto'), DURATION_MS)
      return () => {
        cancelAnimationFrame(frame)
        clearTimeout(done)
      }
    }
    setHeight(natural())
    const frame = requestAnimationFrame(() => setHeight(0))
    const gone = setTimeout(() => setMounted(false), DURATION_MS)
    return () => {
      cancelAnimationFrame(frame)
      clearTimeout(gone)
    }
  }, [open, mounted])

  if (!mounted) return null
  // `clip`, not `hidden`: a hidden box can still be scrolled, and a focus or a click's scroll into
  // view while it grows would slide its content up, away from under the pointer.
  return (
    <div style={{ height, overflow: 'clip', transition: `height ${DURATION_MS}ms ease-out` }} data-collapse={open ? 'open' : 'closing'}>
      <div ref={inner}>{children}</div>
    </div>
  )
}
