import { useEffect } from 'react'
import { useLatest } from '../lib/useLatest'

// A part that failed, and the user's "Reload this part", told to whoever keeps that part's stored
// state: the state that drew the failure is not brought back at the next start by itself.
export const REGION_FAILED_EVENT = 'kova:region-failed'
export const REGION_RELOADED_EVENT = 'kova:region-reloaded'

export function announceRegion(event: typeof REGION_FAILED_EVENT | typeof REGION_RELOADED_EVENT, region: string): void {
  if (typeof window === 'undefined') return
  window.dispatchEvent(new CustomEvent(event, { detail: { region } }))
}

export interface RegionMemory {
  // The part failed: leave out of storage what it showed.
  forget(): void
  // The user asked for the part again: store it as it is.
  remember(): void
}

export function onRegion(region: string, memory: RegionMemory): () => void {
  const of = (run: () => void) => (event: Event) => {
    if ((event as CustomEvent<{ region?: unknown }>).detail?.region !== region) return
    // The boundary tells before its parents' effects of the same commit ran: their state is read
    // once that commit is done.
    queueMicrotask(() => {
      try {
        run()
      } catch (error) {
        console.error(`[RegionBoundary] ${region}: keeping its stored state failed:`, error)
      }
    })
  }
  const failed = of(() => memory.forget())
  const reloaded = of(() => memory.remember())
  window.addEventListener(REGION_FAILED_EVENT, failed)
  window.addEventListener(REGION_RELOADED_EVENT, reloaded)
  return () => {
    window.removeEventListener(REGION_FAILED_EVENT, failed)
    window.removeEventListener(REGION_RELOADED_EVENT, reloaded)
  }
}

export function useRegionMemory(region: string, memory: RegionMemory): void {
  const latest = useLatest(memory)
  useEffect(() => onRegion(region, { forget: () => latest.current.forget(), remember: () => latest.current.remember() }), [region, latest])
}
