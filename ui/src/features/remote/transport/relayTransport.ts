import { normalizePairingEndpoint } from '../pairing/pairingInfo'
import type { AuthToken } from '../crypto/cryptoService'
import { RemoteTransport, type RemoteTransportDeps } from './remoteTransport'
import { relayConnectionUrl } from './socketAddresses'

export interface RelayTransportConfig {
  relayUrl: string
  remoteDeviceId: string
  remoteContentPubKey: string
  masterSecretHex: string
}

// Through the relay: each envelope travels as the payload of a frame addressed to the other end.
export class RelayTransport extends RemoteTransport {
  protected readonly tag = 'RelayTransport'
  private readonly relayUrl: string
  private readonly remoteDeviceId: string

  constructor(config: RelayTransportConfig, deps: RemoteTransportDeps = {}) {
    super(config.remoteContentPubKey, config.masterSecretHex, deps)
    this.relayUrl = normalizePairingEndpoint('relay', config.relayUrl)
    this.remoteDeviceId = config.remoteDeviceId
  }

  protected socketUrl(token: AuthToken): string {
    return relayConnectionUrl(this.relayUrl, this.remoteDeviceId, token)
  }

  protected wrapOutgoing(envelopeText: string): string {
    return JSON.stringify({ to: 'desktop', payload: envelopeText })
  }

  protected unwrapIncoming(frame: Record<string, unknown>): unknown {
    const { from, payload } = frame
    if (typeof from !== 'string' || from === '' || typeof payload !== 'string') return null
    try {
      return JSON.parse(payload) as unknown
    } catch {
      return null
    }
  }

  // The relay says whether the sidecar is attached; the socket itself stays as it is.
  protected override handleControlFrame(frame: Record<string, unknown>): boolean {
    if (frame.type !== 'desktop_status' || typeof frame.online !== 'boolean') return false
    this.updateState(frame.online ? 'connected' : 'disconnected')
    return true
  }
}
