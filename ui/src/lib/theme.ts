import { useEffect, useState, useSyncExternalStore } from 'react'
import { createStore, useStore } from './store'

export type ThemePreference = 'light' | 'dark' | 'system'

export const THEME_STORAGE_KEY = 'kova-theme'

declare global {
  interface Window {
    __applyTheme?: () => void
  }
}

export function readStoredTheme(): ThemePreference {
  try {
    const value = window.localStorage.getItem(THEME_STORAGE_KEY)
    return value === 'light' || value === 'dark' ? value : 'system'
  } catch {
    return 'system'
  }
}

const store = createStore<ThemePreference>(typeof window === 'undefined' ? 'system' : readStoredTheme())

export function getTheme(): ThemePreference {
  return store.getState()
}

export function subscribeTheme(listener: () => void): () => void {
  return store.subscribe(() => listener())
}

export function setTheme(theme: ThemePreference): void {
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, theme)
  } catch {
    // Kept for this page only.
  }
  window.__applyTheme?.()
  store.setState(theme)
}

export function useTheme(): { theme: ThemePreference; setTheme: (theme: ThemePreference) => void } {
  const theme = useStore(store)
  return { theme, setTheme }
}

const rootIsDark = () => document.documentElement.classList.contains('dark')

function subscribeRootClass(listener: () => void): () => void {
  const observer = new MutationObserver(listener)
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] })
  return () => observer.disconnect()
}

// The document's class list, not a store: read where it lives.
export function useIsDark(): boolean {
  return useSyncExternalStore(subscribeRootClass, rootIsDark, () => false)
}

export function useWindowWidth(delay = 100): number {
  const [width, setWidth] = useState(() => window.innerWidth)
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null
    const onResize = () => {
      if (timer !== null) clearTimeout(timer)
      timer = setTimeout(() => setWidth(window.innerWidth), delay)
    }
    window.addEventListener('resize', onResize)
    return () => {
      window.removeEventListener('resize', onResize)
      if (timer !== null) clearTimeout(timer)
    }
  }, [delay])
  return width
}
