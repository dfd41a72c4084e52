import sodium from 'libsodium-wrappers'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { decodeBase64, encodeBase64 } from '../crypto/encoding'
import { createFakeSocket, FakeWebSocket } from '../../../testing/fakeWebSocket'
import { DirectTransport } from './directTransport'
import { RelayTransport } from './relayTransport'
import { retryDelay, type RemoteTransport } from './remoteTransport'

let peer: { publicKey: Uint8Array; privateKey: Uint8Array }
const master = '11'.repeat(32)
let desktopContentPub: Uint8Array
let desktopAuthPub: Uint8Array

beforeAll(async () => {
  await sodium.ready
  peer = sodium.crypto_box_keypair()
  const m = sodium.from_hex(master)
  desktopContentPub = sodium.crypto_scalarmult_base(sodium.crypto_kdf_derive_from_key(32, 2, 'kovacont', m))
  desktopAuthPub = sodium.crypto_sign_seed_keypair(sodium.crypto_kdf_derive_from_key(32, 1, 'kovaauth', m)).publicKey
})

let transport: RemoteTransport | null = null
beforeEach(() => {
  FakeWebSocket.reset()
  vi.useFakeTimers()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  transport?.disconnect()
  transport = null
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const sessionKey = () => sodium.crypto_scalarmult(peer.privateKey, desktopContentPub)

function seal(inner: unknown, nonce = sodium.randombytes_buf(24)): string {
  const box = sodium.crypto_secretbox_easy(typeof inner === 'string' ? inner : JSON.stringify(inner), nonce, sessionKey())
  const packed = new Uint8Array(24 + box.length)
  packed.set(nonce)
  packed.set(box, 24)
  return JSON.stringify({ t: 'encrypted', c: encodeBase64(packed) })
}

function unseal(text: string): unknown {
  const env = JSON.parse(text) as { t: string; c: string }
  expect(Object.keys(env)).toEqual(['t', 'c'])
  const packed = decodeBase64(env.c)
  return JSON.parse(sodium.to_string(sodium.crypto_secretbox_open_easy(packed.subarray(24), packed.subarray(0, 24), sessionKey())))
}

async function track(t: RemoteTransport) {
  transport = t
  const states: string[] = []
  const frames: unknown[] = []
  t.onStateChange((s) => states.push(s))
  t.onMessage((f) => frames.push(f))
  await t.connect()
  return { t, states, frames }
}

const makeDirect = () =>
  track(
    new DirectTransport(
      { endpoint: 'ws://peer.tail:19720', remoteContentPubKey: encodeBase64(peer.publicKey), masterSecretHex: master },
      { createSocket: createFakeSocket },
    ),
  )

const makeRelay = () =>
  track(
    new RelayTransport(
      { relayUrl: 'wss://relay.example/', remoteDeviceId: 'dev 1', remoteContentPubKey: encodeBase64(peer.publicKey), masterSecretHex: master },
      { createSocket: createFakeSocket },
    ),
  )

describe('retries', () => {
  it('wait 1, 2, 4, 8, 16, then 30 s', () => {
    expect(Array.from({ length: 11 }, (_, n) => retryDelay(n))).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000, 30000])
  })

  it('a peer down from the start: ten retries on schedule, then "error"; a focus makes one more attempt', async () => {
    const { states } = await makeDirect()
    const started = Date.now()
    const attempts: number[] = []
    for (let i = 0; i < 11; i++) {
      while (FakeWebSocket.created.length <= i) await vi.advanceTimersByTimeAsync(100)
      attempts.push(Date.now() - started)
      FakeWebSocket.created[i].peerClose('refused')
    }
    expect(attempts).toEqual([0, 1000, 3000, 7000, 15000, 31000, 61000, 91000, 121000, 151000, 181000])
    expect(states.at(-1)).toBe('error')
    await vi.advanceTimersByTimeAsync(120_000)
    expect(FakeWebSocket.created).toHaveLength(11)
    window.dispatchEvent(new Event('focus'))
    expect(FakeWebSocket.created).toHaveLength(12)
    FakeWebSocket.last().peerClose()
    expect(states.at(-1)).toBe('error')
  })

  it('a socket that never opens is closed after 5 s and retried', async () => {
    const { states } = await makeDirect()
    await vi.advanceTimersByTimeAsync(4_999)
    expect(FakeWebSocket.last().closed).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(FakeWebSocket.created[0].closed).toBe(true)
    expect(console.warn).toHaveBeenCalledWith('[DirectTransport] connection attempt timed out')
    await vi.advanceTimersByTimeAsync(1_000)
    expect(FakeWebSocket.created).toHaveLength(2)
    expect(states).toEqual(['connecting', 'disconnected', 'connecting'])
  })

  it('an attempt started by focus cancels the pending retry', async () => {
    await makeDirect()
    FakeWebSocket.last().peerClose()
    window.dispatchEvent(new Event('focus'))
    expect(FakeWebSocket.created).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(2_000)
    expect(FakeWebSocket.created).toHaveLength(2)
  })

  it('disconnect while connecting: no retry, and it stays disconnected', async () => {
    const { t, states } = await makeDirect()
    t.disconnect()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(FakeWebSocket.created).toHaveLength(1)
    expect(states).toEqual(['connecting', 'disconnected'])
  })

  it('every attempt carries a fresh token that verifies against the desktop auth key', async () => {
    await makeDirect()
    FakeWebSocket.last().peerClose()
    await vi.advanceTimersByTimeAsync(1_000)
    const tokens = FakeWebSocket.created.map((ws) => {
      const url = new URL(ws.url)
      expect(`${url.origin}${url.pathname}`).toBe('ws://peer.tail:19720/remote')
      expect([...url.searchParams.keys()]).toEqual(['auth'])
      return JSON.parse(url.searchParams.get('auth') ?? '') as { payload: unknown; signature: string }
    })
    expect(tokens[0].signature).not.toBe(tokens[1].signature)
    for (const token of tokens) {
      expect(
        sodium.crypto_sign_verify_detached(sodium.from_base64(token.signature, sodium.base64_variants.ORIGINAL), JSON.stringify(token.payload), desktopAuthPub),
      ).toBe(true)
    }
  })
})

describe('frames', () => {
  it('101 messages sent while not connected: the oldest is dropped, 100 go out in order at open', async () => {
    const { t } = await makeDirect()
    for (let i = 0; i < 101; i++) t.send({ kind: 'request', id: String(i), channel: 'c' })
    const ws = FakeWebSocket.last()
    ws.open()
    expect(ws.sent.map((s) => (unseal(s) as { id: string }).id)).toEqual(Array.from({ length: 100 }, (_, i) => String(i + 1)))
    expect(t.queuedCount()).toBe(0)
  })

  it('only frames that decrypt reach the receivers: clear protocol frames, bad envelopes, replays and requests are dropped', async () => {
    const { frames } = await makeDirect()
    const ws = FakeWebSocket.last()
    ws.open()
    const event = { kind: 'event', channel: 'config.onConfig', data: { a: 1 } }
    ws.receive(event)
    ws.receive('{not json')
    ws.receive({ t: 'encrypted', c: encodeBase64(new Uint8Array(60).fill(7)) })
    ws.receive(seal('not json'))
    ws.receive(seal({ kind: 'request', id: 'x', channel: 'fs.write' }))
    const nonce = sodium.randombytes_buf(24)
    ws.receive(seal(event, nonce))
    ws.receive(seal(event, nonce))
    ws.receive(seal({ kind: 'response', id: 'r', result: 2 }))
    expect(frames).toEqual([event, { kind: 'response', id: 'r', result: 2 }])
  })

  it('a receiver that fails does not stop the others', async () => {
    const { t, frames } = await makeDirect()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    t.onMessage(() => {
      throw new Error('boom')
    })
    const again: unknown[] = []
    t.onMessage((f) => again.push(f))
    FakeWebSocket.last().open()
    FakeWebSocket.last().receive(seal({ kind: 'event', channel: 'x' }))
    expect(frames).toHaveLength(1)
    expect(again).toHaveLength(1)
  })
})

describe('keep-alive', () => {
  it('a peer that stops answering heartbeats is cut off while other frames still arrive', async () => {
    const { states } = await makeDirect()
    const ws = FakeWebSocket.last()
    ws.open()
    for (let s = 0; s < 60; s += 5) {
      await vi.advanceTimersByTimeAsync(5_000)
      if (!ws.closed) ws.receive(seal({ kind: 'event', channel: 'tick' }))
    }
    expect(ws.sent.filter((s) => s === '{"type":"heartbeat"}')).toHaveLength(3)
    expect(ws.closed).toBe(true)
    expect(console.warn).toHaveBeenCalledWith('[DirectTransport] heartbeat ack timeout, reconnecting')
    expect(states.slice(-2)).toEqual(['connected', 'disconnected'])
  })

  it('a peer that answers heartbeats stays connected', async () => {
    const { states } = await makeDirect()
    const ws = FakeWebSocket.last()
    ws.open()
    const answer = ws.send.bind(ws)
    ws.send = (text: string) => {
      answer(text)
      if (text === '{"type":"heartbeat"}') ws.receive({ type: 'heartbeat_ack' })
    }
    await vi.advanceTimersByTimeAsync(300_000)
    expect(ws.closed).toBe(false)
    expect(states.at(-1)).toBe('connected')
  })

  it('focus probe: an answer within 1.5 s changes nothing, none closes the socket and retries', async () => {
    await makeDirect()
    const ws = FakeWebSocket.last()
    ws.open()
    window.dispatchEvent(new Event('focus'))
    expect(ws.sent.at(-1)).toBe('{"type":"heartbeat"}')
    ws.receive({ type: 'heartbeat_ack' })
    await vi.advanceTimersByTimeAsync(1_500)
    expect(ws.closed).toBe(false)
    window.dispatchEvent(new Event('focus'))
    await vi.advanceTimersByTimeAsync(1_500)
    expect(ws.closed).toBe(true)
    expect(console.warn).toHaveBeenCalledWith('[DirectTransport] active probe timeout, forcing reconnect')
    await vi.advanceTimersByTimeAsync(1_000)
    expect(FakeWebSocket.created).toHaveLength(2)
  })
})

// A page that handles each frame in `cost` ms of its clock, the timers due meanwhile running after
// the frame, as on a real event loop.
async function makeBusyDirect() {
  let busyUntil = 0
  const now = () => Math.max(Date.now(), busyUntil)
  let cost = 0
  const made = await track(
    new DirectTransport(
      { endpoint: 'ws://peer.tail:19720', remoteContentPubKey: encodeBase64(peer.publicKey), masterSecretHex: master },
      { createSocket: createFakeSocket, now },
    ),
  )
  made.t.onMessage(() => {
    busyUntil = now() + cost
  })
  const ws = FakeWebSocket.last()
  ws.open()
  // Frames of `frameCost` ms each, back to back, for `span` ms (or until the socket is closed).
  const stream = async (span: number, frameCost: number) => {
    cost = frameCost
    for (let at = 0; at < span && !ws.closed; at += frameCost) {
      ws.receive(seal({ kind: 'event', channel: 'tick', at }))
      await vi.advanceTimersByTimeAsync(frameCost)
    }
  }
  const heartbeats = () => ws.sent.filter((s) => s === '{"type":"heartbeat"}').length
  return { ...made, ws, stream, heartbeats }
}

describe('keep-alive while the page is busy with frames', () => {
  it('a backlog longer than the deadline with the answer behind it keeps the connection; the next silence still counts', async () => {
    const { ws, stream, heartbeats } = await makeBusyDirect()
    await vi.advanceTimersByTimeAsync(15_000)
    expect(heartbeats()).toBe(1)
    await stream(45_000, 100)
    ws.receive({ type: 'heartbeat_ack' })
    expect(ws.closed).toBe(false)
    // Idle again and unanswered: cut on the first tick more than 30 s after the next heartbeat.
    await vi.advanceTimersByTimeAsync(15_000 + 30_000)
    expect(ws.closed).toBe(false)
    await vi.advanceTimersByTimeAsync(15_000)
    expect(ws.closed).toBe(true)
    expect(console.warn).toHaveBeenCalledWith('[DirectTransport] heartbeat ack timeout, reconnecting')
  })

  it('a peer that keeps the page busy but never answers is cut off at the cap', async () => {
    const { ws, stream } = await makeBusyDirect()
    await vi.advanceTimersByTimeAsync(15_000)
    const sentAt = Date.now()
    await stream(120_000, 100)
    expect(ws.closed).toBe(true)
    const after = Date.now() - sentAt
    // The first tick past 60 s after the heartbeat.
    expect(after).toBeGreaterThan(60_000)
    expect(after).toBeLessThanOrEqual(75_000 + 100)
  })

  it('a focus probe waits out a backlog of frames as well', async () => {
    const { ws, stream } = await makeBusyDirect()
    window.dispatchEvent(new Event('focus'))
    await stream(5_000, 100)
    ws.receive({ type: 'heartbeat_ack' })
    await vi.advanceTimersByTimeAsync(2_000)
    expect(ws.closed).toBe(false)
  })
})

describe('relay', () => {
  it('addresses the device as a phone and wraps every envelope for the desktop', async () => {
    const { t, frames } = await makeRelay()
    const ws = FakeWebSocket.last()
    const url = new URL(ws.url)
    expect(`${url.origin}${url.pathname}`).toBe('wss://relay.example/ws/dev%201')
    expect(url.searchParams.get('role')).toBe('phone')
    ws.open()
    t.send({ kind: 'request', id: '1', channel: 'relay.status' })
    const out = JSON.parse(ws.sent[0]) as { to: string; payload: string }
    expect(Object.keys(out)).toEqual(['to', 'payload'])
    expect(out.to).toBe('desktop')
    expect(unseal(out.payload)).toEqual({ kind: 'request', id: '1', channel: 'relay.status' })
    ws.receive(JSON.parse(seal({ kind: 'event', channel: 'x' })))
    ws.receive({ from: '', payload: seal({ kind: 'event', channel: 'x' }) })
    ws.receive({ from: 'desktop', payload: seal({ kind: 'event', channel: 'y' }) })
    expect(frames).toEqual([{ kind: 'event', channel: 'y' }])
  })

  it('desktop_status moves the state without touching the socket or the queue', async () => {
    const { t, states } = await makeRelay()
    const ws = FakeWebSocket.last()
    ws.open()
    ws.receive({ type: 'desktop_status', online: false })
    t.send({ kind: 'request', id: 'q', channel: 'c' })
    ws.receive({ type: 'desktop_status', online: 'yes' })
    expect(t.getState()).toBe('disconnected')
    ws.receive({ type: 'desktop_status', online: true })
    expect(states).toEqual(['connecting', 'connected', 'disconnected', 'connected'])
    expect(ws.closed).toBe(false)
    expect(ws.sent).toHaveLength(0)
    expect(t.queuedCount()).toBe(1)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(FakeWebSocket.created).toHaveLength(1)
  })
})

describe('bad configuration', () => {
  it.each([
    [
      () => new DirectTransport({ endpoint: 'http://h/remote', remoteContentPubKey: 'x', masterSecretHex: master }),
      'Invalid pairing endpoint: protocol must be ws or wss',
    ],
    [
      () => new RelayTransport({ relayUrl: 'wss://r/?q', remoteDeviceId: 'd', remoteContentPubKey: 'x', masterSecretHex: master }),
      'Invalid relay endpoint: query is not allowed',
    ],
  ])('the constructor refuses a bad address (%#)', (make, message) => {
    expect(make).toThrow(message)
  })

  it.each([
    ['a bad master secret', 'xyz', () => encodeBase64(peer.publicKey), 'Master secret must be a 32-byte hex string'],
    ['a short content key', master, () => encodeBase64(new Uint8Array(16)), 'bad p size'],
  ])('connect fails on %s before any socket', async (_name, secret, key, message) => {
    const t = new DirectTransport({ endpoint: 'ws://h', remoteContentPubKey: key(), masterSecretHex: secret }, { createSocket: createFakeSocket })
    await expect(t.connect()).rejects.toThrow(message)
    expect(FakeWebSocket.created).toHaveLength(0)
  })
})
