import { normalizePairingEndpoint } from '../pairing/pairingInfo'
import type { AuthToken } from '../crypto/cryptoService'
import { RemoteTransport, type RemoteTransportDeps } from './remoteTransport'
import { directConnectionUrl } from './socketAddresses'

export interface DirectTransportConfig {
  endpoint: string
  remoteContentPubKey: string
  masterSecretHex: string
}

// Straight to the sidecar's socket: the envelopes are the frames.
export class DirectTransport extends RemoteTransport {
  protected readonly tag = 'DirectTransport'
  private readonly endpoint: string

  constructor(config: DirectTransportConfig, deps: RemoteTransportDeps = {}) {
    super(config.remoteContentPubKey, config.masterSecretHex, deps)
    this.endpoint = normalizePairingEndpoint('direct', config.endpoint)
  }

  protected socketUrl(token: AuthToken): string {
    return directConnectionUrl(this.endpoint, token)
  }

  protected wrapOutgoing(envelopeText: string): string {
    return envelopeText
  }

  protected unwrapIncoming(frame: Record<string, unknown>): unknown {
    return frame
  }

  protected override logClose(reason: string): void {
    if (reason) console.warn('[DirectTransport] closed:', reason)
  }
}
