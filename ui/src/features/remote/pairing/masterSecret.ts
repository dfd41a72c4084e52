import nacl from 'tweetnacl'
import { bytesToHex } from '../crypto/encoding'
import { pairingCommands } from '../../../shell'
import type { ShellCall } from '../remoteSidecarState'

export function normalizeMasterSecret(text: unknown): string {
  const hex = typeof text === 'string' ? text.trim().toLowerCase() : ''
  if (!/^[0-9a-f]{64}$/.test(hex)) throw new Error('Desktop master secret must be 64 hex characters')
  return hex
}

// This desktop's master secret, as the shell keeps it; made and stored the first time it is asked for.
export function createMasterSecret(call: ShellCall): () => Promise<string> {
  const shell = pairingCommands(call)
  let secretInFlight: Promise<string> | null = null

  async function loadOrCreateSecret(): Promise<string> {
    const stored = await shell.readDesktopMasterSecret()
    if (stored !== null && stored !== undefined) return normalizeMasterSecret(stored)
    const hex = normalizeMasterSecret(bytesToHex(nacl.randomBytes(32)))
    await shell.writeDesktopMasterSecret(hex)
    return hex
  }

  // One creation at a time, so two callers never write two different secrets.
  return function getMasterSecret(): Promise<string> {
    if (!secretInFlight) {
      secretInFlight = loadOrCreateSecret().finally(() => {
        secretInFlight = null
      })
    }
    return secretInFlight
  }
}
