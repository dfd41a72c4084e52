// Runs `check` whenever the page is shown again or its window takes the focus, the moments a
// socket may have died unnoticed while the page slept. Returns what stops it; outside a browser,
// nothing runs.
export function onPageReturn(check: () => void): () => void {
  if (typeof document === 'undefined' || typeof window === 'undefined') return () => {}
  const onVisibilityChange = () => {
    if (document.visibilityState === 'visible') check()
  }
  document.addEventListener('visibilitychange', onVisibilityChange)
  window.addEventListener('focus', check)
  return () => {
    document.removeEventListener('visibilitychange', onVisibilityChange)
    window.removeEventListener('focus', check)
  }
}
