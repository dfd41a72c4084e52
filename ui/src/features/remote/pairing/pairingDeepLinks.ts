import { getCurrentDeepLinks, onOpenUrl } from '../../../shell'
import { PAIRING_LINK_PREFIX, parsePairingInfo } from './pairingInfo'
import { queueRemoteSidecarInvite } from '../remoteSidecarManager'
import { settingsDialogStore } from '../../../store/settingsDialogStore'

export function isPairingLink(text: unknown): text is string {
  return typeof text === 'string' && text.trim().startsWith(PAIRING_LINK_PREFIX)
}

function deliver(links: unknown, handler: (link: string) => void): void {
  if (!Array.isArray(links)) return
  for (const link of links) {
    if (!isPairingLink(link)) continue
    try {
      parsePairingInfo(link)
    } catch {
      continue // An unreadable record is skipped; the rest still arrive.
    }
    handler(link)
  }
}

// Delivers the links the app was opened with (`initial`: their read, when it is already under
// way), then every later one; resolves with the stop function.
export async function installPairingDeepLinks(handler: (link: string) => void, initial: Promise<string[] | null> = getCurrentDeepLinks()): Promise<() => void> {
  deliver((await initial) ?? [], handler)
  return onOpenUrl((links) => deliver(links, handler))
}

export async function openPairingInvite(link: string): Promise<void> {
  queueRemoteSidecarInvite(link)
  settingsDialogStore.open('remote')
}
