import { useEffect, useRef } from 'react'
import { BACKEND_SCOPED_RESET_EVENT } from '../../store'
import { browserStorage, writeKey } from '../../store/safeStorage'

export const SAVE_DELAY_MS = 500

/** Writes `serialize(value)` under `key` 500 ms after the last change (not for the first value). */
export function useSavedLater<T>(key: string, value: T, serialize: (value: T) => string): void {
  const first = useRef(value)
  useEffect(() => {
    if (value === first.current) return
    const timer = setTimeout(() => writeKey(browserStorage(), key, serialize(value)), SAVE_DELAY_MS)
    return () => clearTimeout(timer)
  }, [key, value, serialize])
}

/** Runs `reset` when the application switches to another backend. */
export function useBackendScopedReset(reset: () => void): void {
  useEffect(() => {
    window.addEventListener(BACKEND_SCOPED_RESET_EVENT, reset)
    return () => window.removeEventListener(BACKEND_SCOPED_RESET_EVENT, reset)
  }, [reset])
}
