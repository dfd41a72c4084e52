import { errorMessageOr } from '../../../lib/errorMessage'
import { CryptoService } from '../crypto/cryptoService'
import type { RemoteSidecarDeps, RemoteSidecarState } from '../remoteSidecarState'
import type { PairedSidecar } from './pairedSidecarsFile'
import { mergeEntry } from './pairedSidecarEntry'
import type { PairedSidecarsStore } from './pairedSidecarsStore'
import { PairingError, pairingName, performPairingHandshake } from './pairingHandshake'
import { parsePairingInfoInput, type PairingInfo } from './pairingInfo'

export const LAN_INVITE_REFUSED = 'LAN pairing invites are legacy-only. Use Tailscale, tunnel, or relay.'

export interface PairingParts {
  start: () => Promise<void>
  getMasterSecret: () => Promise<string>
  list: Pick<PairedSidecarsStore, 'changeList'>
  connectRemote: (entry: PairedSidecar, clear: boolean) => Promise<void>
}

// Pairing with a sidecar from its invite: the handshake, the stored entry, then the switch to it.
export function createPairing(deps: Pick<RemoteSidecarDeps, 'socket' | 'pairingTimeoutMs'>, state: RemoteSidecarState, parts: PairingParts) {
  const update = state.setState

  async function pairRemoteSidecar(info: PairingInfo): Promise<PairedSidecar> {
    await parts.start()
    let invite: PairingInfo
    try {
      invite = parsePairingInfoInput(JSON.stringify(info))
    } catch (error) {
      throw new PairingError(errorMessageOr(error, 'Invalid pairing invite'), 'invalid_invite')
    }
    if (invite.routeType === 'lan') throw new PairingError(LAN_INVITE_REFUSED, 'invalid_invite')
    update({ pairingStatus: 'initializing', error: null })
    let entry: PairedSidecar
    try {
      const secret = await parts.getMasterSecret()
      const keys = new CryptoService()
      await keys.init(secret)
      keys.establishSessionKey(invite.contentPubKey)
      update({ pairingStatus: 'connecting' })
      await performPairingHandshake(invite, keys, pairingName(), {
        createSocket: deps.socket?.createSocket,
        timeoutMs: deps.pairingTimeoutMs,
      })
      const now = new Date().toISOString()
      entry = await parts.list.changeList((file) => {
        const merged = mergeEntry(file, invite, now)
        return { file: merged.file, result: merged.entry }
      })
    } catch (error) {
      update({ pairingStatus: 'error', error: errorMessageOr(error, 'Pairing failed') })
      throw error
    }
    update({ pairingStatus: 'done', error: null })
    await parts.connectRemote(entry, true)
    return entry
  }

  function pairRemoteSidecarFromInput(input: string): Promise<PairedSidecar> {
    let info: PairingInfo
    try {
      info = parsePairingInfoInput(input)
    } catch (error) {
      return Promise.reject(new PairingError(errorMessageOr(error, 'Invalid pairing invite'), 'invalid_invite'))
    }
    return pairRemoteSidecar(info)
  }

  return { pairRemoteSidecar, pairRemoteSidecarFromInput }
}
