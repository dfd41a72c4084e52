import { useSyncExternalStore } from 'react'

// Dark mode is the "dark" class on the root element; viewers follow it as it changes.
function subscribe(listener: () => void): () => void {
  const observer = new MutationObserver(listener)
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] })
  return () => observer.disconnect()
}
const isDark = () => document.documentElement.classList.contains('dark')

export function useDarkClass(): boolean {
  return useSyncExternalStore(subscribe, isDark, () => false)
}
