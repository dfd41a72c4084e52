import type { PairingInfo } from './pairingInfo'
import { normalizePairingEndpoint } from './pairingInfo'
import { unhookAndClose } from '../../../lib/transport/closeSocket'
import { isEnvelope, type CryptoService } from '../crypto/cryptoService'
import { pairingSocketUrl } from './pairingLink'
import { redactSocketUrl, relayConnectionUrl } from '../transport/socketAddresses'
import { errorMessage } from '../../../lib/errorMessage'

export const PAIRING_TIMEOUT_MS = 15_000

export type PairingErrorType = 'invalid_invite' | 'timeout' | 'connection_failed'

export class PairingError extends Error {
  readonly errorType: PairingErrorType
  constructor(message: string, errorType: PairingErrorType) {
    super(message)
    this.name = 'PairingError'
    this.errorType = errorType
  }
}

export interface PairingDeps {
  createSocket?: (url: string) => WebSocket
  timeoutMs?: number
}

export function pairingName(platform: string | undefined = browserPlatform()): string {
  const name = typeof platform === 'string' ? platform.trim() : ''
  return name ? `Kova Desktop (${name})` : 'Kova Desktop'
}

function browserPlatform(): string | undefined {
  if (typeof navigator === 'undefined') return undefined
  return typeof navigator.platform === 'string' ? navigator.platform : undefined
}

function pairingUrl(info: PairingInfo, crypto: CryptoService): string {
  if (info.routeType === 'relay') {
    const base = normalizePairingEndpoint('relay', info.relay || info.endpoint)
    return relayConnectionUrl(base, info.deviceId, crypto.createAuthToken())
  }
  return pairingSocketUrl(info.endpoint)
}

const failedResponse = () => new PairingError('Failed to process pairing response', 'connection_failed')

// One pairing exchange: the clear pair request, then an encrypted confirmation that only the
// holder of the invitation's content key can make. Ends exactly once.
export function performPairingHandshake(info: PairingInfo, crypto: CryptoService, name: string, deps: PairingDeps = {}): Promise<void> {
  const createSocket = deps.createSocket ?? ((url: string) => new WebSocket(url))
  const isRelay = info.routeType === 'relay'
  return new Promise<void>((resolve, reject) => {
    let ws: WebSocket
    let url: string
    try {
      url = pairingUrl(info, crypto)
      ws = createSocket(url)
    } catch (error) {
      reject(new PairingError(errorMessage(error), 'connection_failed'))
      return
    }
    let ended = false
    const finish = (error?: PairingError) => {
      if (ended) return
      ended = true
      clearTimeout(timer)
      unhookAndClose(ws)
      if (error) reject(error)
      else resolve()
    }
    const timer = setTimeout(() => {
      console.warn('[remote-sidecar] pairing timed out:', redactSocketUrl(url))
      finish(new PairingError('Pairing timeout', 'timeout'))
    }, deps.timeoutMs ?? PAIRING_TIMEOUT_MS)

    ws.onopen = () => {
      if (ended) return
      const request = {
        type: 'pair',
        pairingToken: info.pairingToken,
        phoneContentPubKey: crypto.getContentPublicKeyBase64(),
        phoneAuthPubKey: crypto.getAuthPublicKeyBase64(),
        phoneName: name,
      }
      const text = JSON.stringify(request)
      try {
        ws.send(isRelay ? JSON.stringify({ to: 'desktop', payload: text }) : text)
      } catch {
        // the close that follows ends the exchange
      }
    }

    ws.onmessage = (event: MessageEvent) => {
      if (ended) return
      const raw = typeof event.data === 'string' ? event.data : String(event.data)
      let reply: string
      if (isRelay) {
        let frame: unknown
        try {
          frame = JSON.parse(raw)
        } catch {
          finish(failedResponse())
          return
        }
        if (typeof frame !== 'object' || frame === null) return
        const { from, payload } = frame as { from?: unknown; payload?: unknown }
        if (typeof from !== 'string' || from === '' || payload === undefined) return
        reply = typeof payload === 'string' ? payload : JSON.stringify(payload)
      } else {
        reply = raw
      }
      handleReply(reply)
    }

    const handleReply = (reply: string) => {
      let value: unknown
      try {
        value = JSON.parse(reply)
      } catch {
        finish(failedResponse())
        return
      }
      if (typeof value !== 'object' || value === null) return
      const clearError = (value as { error?: unknown }).error
      if (typeof clearError === 'string' && clearError !== '') {
        finish(new PairingError(clearError, 'connection_failed'))
        return
      }
      if (!isEnvelope(value)) return
      let inner: unknown
      try {
        inner = crypto.decrypt(value)
      } catch {
        finish(failedResponse())
        return
      }
      if (typeof inner !== 'object' || inner === null) return
      const { type, code } = inner as { type?: unknown; code?: unknown }
      if (type === 'pair_confirmed') finish()
      else if (type === 'pair_error') {
        finish(
          code === 'invalid_token'
            ? new PairingError('Invalid or expired pairing token', 'invalid_invite')
            : new PairingError('Pairing failed', 'connection_failed'),
        )
      }
    }

    ws.onclose = (event: CloseEvent) => {
      finish(new PairingError(event.reason || 'WebSocket error', 'connection_failed'))
    }
    ws.onerror = () => {
      // every outcome is handled on close
    }
  })
}
