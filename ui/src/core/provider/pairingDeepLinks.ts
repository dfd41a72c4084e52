import { getCurrentDeepLinks, onOpenUrl } from '../../shell'
import { settingsDialogStore } from '../settings/settingsDialogStore'

export const PAIRING_LINK_PREFIX = 'kova-pair://'

export function isPairingLink(text: unknown): text is string {
  return typeof text === 'string' && text.trim().startsWith(PAIRING_LINK_PREFIX)
}

type PairingParser = (text: string) => unknown

async function loadParser(): Promise<PairingParser> {
  return (await import('../../remote')).parsePairingInfo
}

function deliver(links: unknown, parse: PairingParser, handler: (link: string) => void): void {
  if (!Array.isArray(links)) return
  for (const link of links) {
    if (!isPairingLink(link)) continue
    try {
      parse(link)
    } catch {
      continue // An unreadable record is skipped; the rest still arrive.
    }
    handler(link)
  }
}

// Delivers the links the app was opened with, then every later one; resolves with the stop function.
export async function installPairingDeepLinks(handler: (link: string) => void): Promise<() => void> {
  const parse = await loadParser()
  const initial = await getCurrentDeepLinks()
  deliver(initial ?? [], parse, handler)
  return onOpenUrl((links) => deliver(links, parse, handler))
}

export async function openPairingInvite(link: string): Promise<void> {
  const remote = await import('../../remote')
  remote.queueRemoteSidecarInvite(link)
  settingsDialogStore.open('remote')
}
