import { useCallback, useLayoutEffect, useRef } from 'react'

// For fields that save when left. A field that goes away while it has the focus (the dialog closed
// with Escape, another tab or page shown) fires no blur the page hears, so that counts as leaving
// too. Spread the result on the field; `onLeave` is called once per leave.
export function useLeaveField(onLeave: () => void) {
  const latest = useRef(onLeave)
  useLayoutEffect(() => {
    latest.current = onLeave
  })
  const focused = useRef(false)
  const leave = useCallback(() => {
    if (!focused.current) return
    focused.current = false
    latest.current()
  }, [])
  const ref = useCallback((el: HTMLElement | null) => (el ? leave : undefined), [leave])
  const onFocus = useCallback(() => {
    focused.current = true
  }, [])
  return { ref, onFocus, onBlur: leave }
}
