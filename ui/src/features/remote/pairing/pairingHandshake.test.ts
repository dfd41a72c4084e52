import sodium from 'libsodium-wrappers'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import type { PairingInfo } from './pairingInfo'
import { CryptoService } from '../crypto/cryptoService'
import { decodeBase64, encodeBase64 } from '../crypto/encoding'
import { createFakeSocket, FakeWebSocket } from '../../../testing/fakeWebSocket'
import { PAIRING_TIMEOUT_MS, performPairingHandshake, type PairingError } from './pairingHandshake'

let peer: { publicKey: Uint8Array; privateKey: Uint8Array }
beforeAll(async () => {
  await sodium.ready
  peer = sodium.crypto_box_keypair()
})
beforeEach(() => FakeWebSocket.reset())
afterEach(() => vi.useRealTimers())

const direct = (): PairingInfo => ({
  routeType: 'tailscale',
  endpoint: 'ws://desk.tail:19720/remote',
  deviceId: 'dev',
  pairingToken: 'one-time',
  contentPubKey: encodeBase64(peer.publicKey),
})
const relay = (): PairingInfo => ({ ...direct(), routeType: 'relay', endpoint: 'wss://r.example', relay: 'wss://r.example' })

async function desktop(): Promise<CryptoService> {
  const c = new CryptoService()
  await c.init(sodium.to_hex(sodium.randombytes_buf(32)))
  c.establishSessionKey(encodeBase64(peer.publicKey))
  return c
}

// The peer's encrypted reply, made with libsodium from its own key and the desktop's public key.
function sealFromPeer(c: CryptoService, inner: unknown): { t: string; c: string } {
  const key = sodium.crypto_scalarmult(peer.privateKey, decodeBase64(c.getContentPublicKeyBase64()))
  const nonce = sodium.randombytes_buf(24)
  const box = sodium.crypto_secretbox_easy(JSON.stringify(inner), nonce, key)
  const packed = new Uint8Array(24 + box.length)
  packed.set(nonce)
  packed.set(box, 24)
  return { t: 'encrypted', c: encodeBase64(packed) }
}

async function start(info: PairingInfo) {
  const c = await desktop()
  const result = performPairingHandshake(info, c, 'Kova Desktop (Linux)', { createSocket: createFakeSocket })
  const settled = result.then(
    () => 'ok',
    (e: PairingError) => `${e.errorType}: ${e.message}`,
  )
  return { c, ws: FakeWebSocket.last(), settled }
}

describe('pairing exchange, direct', () => {
  it('sends the pair request in clear with its keys in order, on the pairing socket', async () => {
    const { c, ws, settled } = await start(direct())
    expect(ws.url).toBe('ws://desk.tail:19720/remote/pair')
    ws.open()
    expect(ws.sent).toEqual([
      `{"type":"pair","pairingToken":"one-time","phoneContentPubKey":"${c.getContentPublicKeyBase64()}","phoneAuthPubKey":"${c.getAuthPublicKeyBase64()}","phoneName":"Kova Desktop (Linux)"}`,
    ])
    ws.receive({ type: 'something else' })
    ws.receive(sealFromPeer(c, { type: 'progress' }))
    ws.receive(sealFromPeer(c, { type: 'pair_confirmed' }))
    expect(await settled).toBe('ok')
    expect(ws.closed).toBe(true)
  })

  it.each([
    ['a clear error', (_c: CryptoService) => ({ error: 'Pairing disabled on this host' }), 'connection_failed: Pairing disabled on this host'],
    [
      'pair_error invalid_token',
      (c: CryptoService) => sealFromPeer(c, { type: 'pair_error', code: 'invalid_token' }),
      'invalid_invite: Invalid or expired pairing token',
    ],
    ['pair_error of another code', (c: CryptoService) => sealFromPeer(c, { type: 'pair_error', code: 'busy' }), 'connection_failed: Pairing failed'],
    [
      'an envelope under another key',
      () => ({ t: 'encrypted', c: encodeBase64(new Uint8Array(64).fill(1)) }),
      'connection_failed: Failed to process pairing response',
    ],
    ['a text that is not JSON', () => 'garbage{', 'connection_failed: Failed to process pairing response'],
  ])('%s ends it', async (_name, reply, expected) => {
    const { c, ws, settled } = await start(direct())
    ws.open()
    ws.receive(reply(c))
    expect(await settled).toBe(expected)
    expect(ws.closed).toBe(true)
  })

  it.each([
    ['its reason', 'token rejected', 'connection_failed: token rejected'],
    ['no reason', '', 'connection_failed: WebSocket error'],
  ])('a close before the end fails with %s', async (_name, reason, expected) => {
    const { ws, settled } = await start(direct())
    ws.peerClose(reason)
    expect(await settled).toBe(expected)
  })

  it('a silent peer ends it after 15 s with "Pairing timeout", once', async () => {
    vi.useFakeTimers()
    const { c, ws, settled } = await start(direct())
    ws.open()
    await vi.advanceTimersByTimeAsync(PAIRING_TIMEOUT_MS - 1)
    expect(ws.closed).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await settled).toBe('timeout: Pairing timeout')
    expect(ws.closed).toBe(true)
    ws.receive(sealFromPeer(c, { type: 'pair_confirmed' })) // late: ignored
  })

  it('a socket that cannot be made fails at once', async () => {
    const c = await desktop()
    const failing = () => {
      throw new Error('SyntaxError: bad url')
    }
    await expect(performPairingHandshake(direct(), c, 'n', { createSocket: failing })).rejects.toMatchObject({
      message: 'SyntaxError: bad url',
      errorType: 'connection_failed',
    })
  })
})

describe('pairing exchange, relay', () => {
  it('wraps the request for the desktop and reads replies from the sidecar only', async () => {
    const { c, ws, settled } = await start(relay())
    const url = new URL(ws.url)
    expect(`${url.origin}${url.pathname}`).toBe('wss://r.example/ws/dev')
    expect(url.searchParams.get('role')).toBe('phone')
    const token = JSON.parse(url.searchParams.get('auth') ?? '') as { payload: { publicKey: string } }
    expect(token.payload.publicKey).toBe(c.getAuthPublicKeyBase64())
    ws.open()
    const frame = JSON.parse(ws.sent[0]) as { to: string; payload: string }
    expect(Object.keys(frame)).toEqual(['to', 'payload'])
    expect(frame.to).toBe('desktop')
    expect(JSON.parse(frame.payload)).toMatchObject({ type: 'pair', pairingToken: 'one-time' })
    ws.receive({ type: 'desktop_status', online: true })
    ws.receive({ from: '', payload: JSON.stringify(sealFromPeer(c, { type: 'pair_confirmed' })) })
    ws.receive({ from: 'desktop' })
    ws.receive({ from: 'desktop', payload: JSON.stringify(sealFromPeer(c, { type: 'pair_confirmed' })) })
    expect(await settled).toBe('ok')
  })

  it('a frame that is not JSON fails it', async () => {
    const { ws, settled } = await start(relay())
    ws.open()
    ws.receive('<<not json')
    expect(await settled).toBe('connection_failed: Failed to process pairing response')
  })
})
