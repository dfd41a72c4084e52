import { useEffect, type ReactNode } from 'react'
import { remoteSidecarManager } from '../../features/remote'
import { localTransport, setTransportMode } from '../../lib/transport'
import { showLegacyRemoteNotice } from './legacyRemoteNotice'
import { installPairingDeepLinks, openPairingInvite } from '../../features/remote'

// Runs the page's start-up towards the backend once per mount; draws nothing itself.
export async function runProviderStartup(isCancelled: () => boolean, keepStop: (stop: () => void) => void): Promise<void> {
  await showLegacyRemoteNotice(isCancelled)
  if (isCancelled()) return
  try {
    const stop = await installPairingDeepLinks((link) => {
      openPairingInvite(link).catch((error: unknown) => console.warn('[KovaProvider] kova-pair deep link failed:', error))
    })
    keepStop(stop)
  } catch (error) {
    console.warn('[KovaProvider] deep link handler unavailable:', error)
  }
  if (isCancelled()) return
  try {
    await remoteSidecarManager.start()
  } catch (error) {
    console.warn('[KovaProvider] remote sidecar manager failed, using local sidecar:', error)
    setTransportMode('local')
    localTransport.connect()
  }
}

export function KovaProvider({ children }: { children?: ReactNode }) {
  useEffect(() => {
    let cancelled = false
    let stopLinks: (() => void) | null = null
    void runProviderStartup(
      () => cancelled,
      (stop) => {
        // Unmounted while installing: stop at once.
        if (cancelled) stop()
        else stopLinks = stop
      },
    )
    return () => {
      cancelled = true
      stopLinks?.()
    }
  }, [])
  return <>{children}</>
}
