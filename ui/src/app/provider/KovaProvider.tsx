import { useEffect, type ReactNode } from 'react'
import { remoteSidecarManager } from '../../features/remote'
import { localTransport, setTransportMode } from '../../lib/transport'
import { checkLegacyRemoteNotice, showLegacyRemoteNotice } from './legacyRemoteNotice'
import { installPairingDeepLinks, openPairingInvite } from '../../features/remote'
import { getCurrentDeepLinks } from '../../shell'
import { takeStartupAnswers } from '../bootstrap/pageStartup'

// Runs the page's start-up towards the backend once per mount; draws nothing itself.
export async function runProviderStartup(isCancelled: () => boolean, keepStop: (stop: () => void) => void): Promise<void> {
  // Its three questions to the shell go out at once (the page's entry asked two of them already,
  // while this chunk loaded); the answers are applied in this order.
  const notice = checkLegacyRemoteNotice()
  const asked = takeStartupAnswers()
  const links = asked?.deepLinks ?? getCurrentDeepLinks()
  links.catch(() => {}) // handled where the links are installed
  remoteSidecarManager.preload(asked?.pairedSidecars)
  await showLegacyRemoteNotice(isCancelled, notice)
  if (isCancelled()) return
  try {
    const stop = await installPairingDeepLinks((link) => {
      openPairingInvite(link).catch((error: unknown) => console.warn('[KovaProvider] kova-pair deep link failed:', error))
    }, links)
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
