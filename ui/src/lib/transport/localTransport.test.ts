import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Bridge } from '../protocol/bridge'
import { defineEvent, defineRequest } from '../protocol/channels'
import { LocalTransport, describeRawFrame, type TransportState } from './localTransport'
import { setTransportMode } from './transportMode'

class FakeSocket {
  static CONNECTING = 0
  static OPEN = 1
  static CLOSING = 2
  static CLOSED = 3
  readyState = FakeSocket.CONNECTING
  sent: string[] = []
  closed = false
  failSend = false
  onopen: ((e: unknown) => void) | null = null
  onclose: ((e: unknown) => void) | null = null
  onerror: ((e: unknown) => void) | null = null
  onmessage: ((e: { data: unknown }) => void) | null = null
  constructor(readonly url: string) {}
  send(text: string) {
    if (this.failSend || this.readyState !== FakeSocket.OPEN) throw new Error('InvalidStateError')
    this.sent.push(text)
  }
  close() {
    this.closed = true
    this.readyState = FakeSocket.CLOSED
  }
  // Test side
  open() {
    this.readyState = FakeSocket.OPEN
    this.onopen?.({})
  }
  fail() {
    this.onerror?.({})
    this.readyState = FakeSocket.CLOSED
    this.onclose?.({})
  }
  receive(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) })
  }
  pings() {
    return this.sent.map((t) => JSON.parse(t)).filter((f) => f.kind === 'ping')
  }
}

function setup(random = () => 0.5, now?: () => number) {
  const sockets: FakeSocket[] = []
  const bridge = new Bridge()
  const transport = new LocalTransport(19720, {
    bridge,
    random,
    now,
    createSocket: (url) => {
      const s = new FakeSocket(url)
      sockets.push(s)
      return s as unknown as WebSocket
    },
  })
  const states: TransportState[] = []
  transport.onStateChange((s) => states.push(s))
  const last = () => sockets[sockets.length - 1]
  const live = () => sockets.filter((s) => !s.closed && s.readyState !== FakeSocket.CLOSED)
  return { transport, bridge, sockets, states, last, live }
}

let transports: LocalTransport[] = []
function track<T extends { transport: LocalTransport }>(t: T): T {
  transports.push(t.transport)
  return t
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(1_800_000_000_000)
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  for (const t of transports) t.disconnect()
  transports = []
  setTransportMode('local')
  vi.useRealTimers()
})

describe('connecting', () => {
  it('opens one socket at the root of ws://localhost:19720 and attaches the bridge while open', async () => {
    const { transport, bridge, sockets, states, last } = track(setup())
    transport.connect()
    expect(sockets.map((s) => s.url)).toEqual(['ws://localhost:19720'])
    expect(bridge.isAttached()).toBe(false)
    last().open()
    expect(bridge.isAttached()).toBe(true)
    expect(states).toEqual(['connecting', 'connected'])
    transport.connect()
    expect(sockets.length).toBe(1)
    const req = bridge.invoke(defineRequest('session.list'))
    const frame = JSON.parse(last().sent[0])
    last().receive({ kind: 'response', id: frame.id, result: [1] })
    await expect(req).resolves.toEqual([1])
  })

  it('a forced connect on an open connection fails pending requests and reports disconnected then connecting', async () => {
    const { transport, bridge, sockets, states, last } = track(setup())
    transport.connect()
    last().open()
    const req = bridge.invoke(defineRequest('session.list'))
    transport.connect(true)
    await expect(req).rejects.toThrow('Bridge disconnected')
    expect(states).toEqual(['connecting', 'connected', 'disconnected', 'connecting'])
    expect(sockets[0].closed).toBe(true)
    expect(sockets.length).toBe(2)
  })

  it('in remote mode connect is ignored with a warning, disconnect still works', () => {
    const { transport, sockets, states } = track(setup())
    setTransportMode('remote')
    transport.connect(true)
    expect(sockets.length).toBe(0)
    expect(console.warn).toHaveBeenCalledWith('[transport] local connect ignored while remote sidecar mode is active')
    transport.publishExternalState('connected')
    transport.disconnect()
    expect(states).toEqual(['connected', 'disconnected'])
  })

  it('publishExternalState with the current state notifies nobody and touches no socket', () => {
    const { transport, states, sockets } = track(setup())
    transport.publishExternalState('disconnected')
    transport.publishExternalState('connecting')
    transport.publishExternalState('connecting')
    expect(states).toEqual(['connecting'])
    expect(sockets.length).toBe(0)
  })

  it('a socket constructor that throws gives "error" and a scheduled reconnect', () => {
    const bridge = new Bridge()
    let calls = 0
    const transport = new LocalTransport(19720, {
      bridge,
      random: () => 0,
      createSocket: () => {
        calls++
        throw new Error('blocked')
      },
    })
    transports.push(transport)
    transport.connect()
    expect(transport.getState()).toBe('error')
    vi.advanceTimersByTime(700)
    expect(calls).toBe(2)
  })
})

describe('reconnect backoff', () => {
  const bounds: Array<[number, number]> = [
    [700, 1300],
    [1400, 2600],
    [2800, 5200],
    [5600, 10400],
    [11200, 20800],
    [21000, 39000],
    [21000, 39000],
  ]
  it.each([
    ['lowest draw', 0],
    ['highest draw', 0.999999],
  ])('waits inside the ranges with the %s, and starts again at 1 s after an open', (_name, r) => {
    const { transport, sockets, last } = track(setup(() => r))
    transport.connect()
    for (const [lo, hi] of bounds) {
      last().fail()
      const before = sockets.length
      const wait = Math.floor((lo / 0.7) * (0.7 + r * 0.6))
      expect(wait).toBeGreaterThanOrEqual(lo)
      expect(wait).toBeLessThan(hi)
      vi.advanceTimersByTime(wait - 1)
      expect(sockets.length).toBe(before)
      vi.advanceTimersByTime(1)
      expect(sockets.length).toBe(before + 1)
    }
    last().open()
    last().fail()
    const before = sockets.length
    vi.advanceTimersByTime(r === 0 ? 699 : 1298)
    expect(sockets.length).toBe(before)
    vi.advanceTimersByTime(2)
    expect(sockets.length).toBe(before + 1)
  })

  it('an error followed by its close schedules one reconnect and leaves a single socket', () => {
    const { transport, sockets, last, live, states } = track(setup())
    transport.connect()
    last().fail()
    expect(states).toEqual(['connecting', 'error', 'disconnected'])
    vi.advanceTimersByTime(60_000)
    expect(sockets.length).toBe(2)
    expect(live().length).toBe(1)
  })

  it('disconnect stops reconnecting for good', () => {
    const { transport, sockets, last } = track(setup())
    transport.connect()
    last().open()
    transport.disconnect()
    vi.advanceTimersByTime(120_000)
    expect(sockets.length).toBe(1)
    expect(transport.getState()).toBe('disconnected')
  })

  it('halt keeps even forced connects away until resume', () => {
    const { transport, sockets, last } = track(setup())
    transport.connect()
    last().open()
    transport.halt()
    transport.connect(true)
    transport.connect()
    vi.advanceTimersByTime(120_000)
    expect(sockets.length).toBe(1)
    expect(transport.getState()).toBe('disconnected')
    transport.resume()
    transport.connect(true)
    expect(sockets.length).toBe(2)
  })
})

describe('heartbeat', () => {
  it('pings 20 s after open and every 20 s while answered', () => {
    const { transport, sockets, last } = track(setup())
    transport.connect()
    last().open()
    vi.advanceTimersByTime(19_999)
    expect(last().pings()).toEqual([])
    vi.advanceTimersByTime(1)
    expect(last().sent).toEqual(['{"kind":"ping","id":"ping_1"}'])
    last().receive({ kind: 'pong', id: 'ping_1' })
    vi.advanceTimersByTime(20_000)
    expect(
      last()
        .pings()
        .map((p) => p.id),
    ).toEqual(['ping_1', 'ping_2'])
    last().receive({ kind: 'pong', id: 'ping_2' })
    vi.advanceTimersByTime(29_999)
    expect(sockets.length).toBe(1)
    vi.advanceTimersByTime(1) // ping_3 was not answered within 10 s
    expect(sockets[0].pings().length).toBe(3)
    expect(sockets.length).toBe(2)
  })

  it.each([
    ['no pong', null, true],
    ['a pong with another id', 'ping_0', true],
    ['the awaited pong', 'ping_1', false],
  ])('with %s the pong limit of 10 s decides the reconnect', (_name, pongId, reconnects) => {
    const { transport, sockets, last } = track(setup())
    transport.connect()
    last().open()
    vi.advanceTimersByTime(20_000)
    if (pongId) last().receive({ kind: 'pong', id: pongId })
    vi.advanceTimersByTime(9_999)
    expect(sockets.length).toBe(1)
    vi.advanceTimersByTime(1)
    expect(sockets.length).toBe(reconnects ? 2 : 1)
    if (reconnects) expect(console.warn).toHaveBeenCalledWith('[transport] pong timeout, forcing reconnect')
  })

  // Frames that keep coming do not stand in for the pong: a backend that streams events but no
  // longer answers pings is reconnected 10 s after the ping.
  it.each([
    ['one frame 3 s after the ping', [3_000]],
    ['a frame every second for 9 s', [1, 2, 3, 4, 5, 6, 7, 8, 9].map((s) => s * 1_000)],
    ['a frame every 100 ms', Array.from({ length: 99 }, (_, i) => (i + 1) * 100)],
  ])('with %s and no pong the connection is dropped 10 s after the ping', (_name, frames) => {
    const { transport, sockets, last } = track(setup())
    transport.connect()
    last().open()
    vi.advanceTimersByTime(20_000)
    let at = 0
    for (const t of frames) {
      vi.advanceTimersByTime(t - at)
      at = t
      last().receive({ kind: 'event', channel: 'chat.onDelta', data: {} })
    }
    vi.advanceTimersByTime(10_000 - at - 1)
    expect(sockets.length).toBe(1)
    vi.advanceTimersByTime(1)
    expect(sockets.length).toBe(2)
    expect(console.warn).toHaveBeenCalledWith('[transport] pong timeout, forcing reconnect')
  })

  it('a silent backend is reconnected 30 s after the socket opened; the ping counter continues', () => {
    const { transport, sockets, last } = track(setup())
    transport.connect()
    last().open()
    vi.advanceTimersByTime(29_999)
    expect(sockets.length).toBe(1)
    vi.advanceTimersByTime(1)
    expect(sockets.length).toBe(2)
    last().open()
    vi.advanceTimersByTime(20_000)
    expect(
      last()
        .pings()
        .map((p) => p.id),
    ).toEqual(['ping_2'])
  })

  it('a ping write that throws forces a reconnect', () => {
    const { transport, sockets, last } = track(setup())
    transport.connect()
    last().open()
    last().failSend = true
    vi.advanceTimersByTime(20_000)
    expect(sockets.length).toBe(2)
  })

  it('pongs never reach the bridge; a non-JSON frame is logged truncated and the connection stays', () => {
    const { transport, bridge, last } = track(setup())
    const spy = vi.spyOn(bridge, 'handleIncoming')
    transport.connect()
    last().open()
    last().receive({ kind: 'pong', id: 'ping_7' })
    expect(spy).not.toHaveBeenCalled()
    const raw = 'x'.repeat(250)
    last().receive(raw)
    expect(console.error).toHaveBeenCalledWith('Failed to parse WebSocket message:', `${'x'.repeat(200)}… (250 chars)`, expect.any(SyntaxError))
    expect(transport.getState()).toBe('connected')
    expect(bridge.isAttached()).toBe(true)
  })
})

// The page handles a frame in `cost` ms of its clock, in the handler itself or in a microtask it
// queued (as the views draw); a timer that falls due meanwhile runs only after the frame and sees
// the clock where the frame ended, as on a real event loop.
function busyPage(drawLater = false) {
  let busyUntil = 0
  const now = () => Math.max(performance.now(), busyUntil)
  const t = track(setup(() => 0.5, now))
  let cost = 0
  t.bridge.on(defineEvent('chat.onDelta'), () => {
    const spend = () => {
      busyUntil = now() + cost
    }
    if (drawLater) queueMicrotask(spend)
    else spend()
  })
  // Frames of `frameCost` ms each, one every `every` ms, for `span` ms.
  const stream = async (span: number, frameCost: number, every = frameCost) => {
    cost = frameCost
    for (let at = 0; at < span; at += every) {
      t.last().receive({ kind: 'event', channel: 'chat.onDelta', data: {} })
      await Promise.resolve()
      vi.advanceTimersByTime(every)
    }
  }
  const answerPings = () => {
    for (const p of t.last().pings()) t.last().receive({ kind: 'pong', id: p.id })
  }
  return { ...t, stream, answerPings }
}

describe('pong wait while the page is busy with frames', () => {
  it.each([
    ['a 15 s backlog', 15_000, 25, 25, false],
    ['a 45 s backlog, over two more pings', 45_000, 25, 25, false],
    ['a 15 s backlog drawn in microtasks', 15_000, 25, 25, true],
    ['a 15 s backlog of quick frames, the page drawing between them', 15_000, 2, 10, false],
  ])('%s with the pong behind it keeps the connection, and the next silence still counts', async (_name, span, frameCost, every, drawLater) => {
    const { transport, sockets, stream, answerPings, last } = busyPage(drawLater)
    transport.connect()
    last().open()
    vi.advanceTimersByTime(20_000)
    await stream(span, frameCost, every)
    answerPings()
    expect(sockets.length).toBe(1)
    expect(console.warn).not.toHaveBeenCalled()
    // Idle again: the next ping nobody answers ends the connection 10 s after it.
    const sent = last().pings().length
    vi.advanceTimersByTime(20_000 - (span % 20_000))
    expect(last().pings().length).toBe(sent + 1)
    vi.advanceTimersByTime(9_999)
    expect(sockets.length).toBe(1)
    vi.advanceTimersByTime(1)
    expect(sockets.length).toBe(2)
  })

  // Time busy with frames counts against the page only as far as it was spent; past the cap,
  // counted from the ping, a page that never catches up is reconnected too.
  it.each([
    ['frames that keep the page busy all the time', 50, 50, 60_000 - 50, 60_000],
    ['cheap frames every 100 ms', 5, 100, 10_000, 11_000],
    ['a stream too fast to tell from a backlog, a frame every 20 ms', 5, 20, 60_000 - 20, 60_000],
    ['frames that keep the page busy half the time', 50, 100, 20_000, 60_000],
  ])('%s and no pong: reconnected in time', async (_name, frameCost, every, earliest, latest) => {
    const { transport, sockets, stream, last } = busyPage()
    transport.connect()
    last().open()
    vi.advanceTimersByTime(20_000)
    const pingAt = performance.now()
    let reconnectedAt: number | null = null
    for (let at = 0; at < 70_000 && reconnectedAt === null; at += every) {
      await stream(every, frameCost, every)
      if (sockets.length > 1) reconnectedAt = performance.now() - pingAt
    }
    expect(reconnectedAt).not.toBeNull()
    expect(reconnectedAt!).toBeGreaterThanOrEqual(earliest)
    expect(reconnectedAt!).toBeLessThanOrEqual(latest + every)
    expect(console.warn).toHaveBeenCalledWith('[transport] pong timeout, forcing reconnect')
  })

  it('a health-check ping waits out a backlog of frames as well', async () => {
    const { transport, sockets, stream, answerPings, last } = busyPage()
    transport.connect()
    last().open()
    window.dispatchEvent(new Event('focus'))
    await stream(5_000, 25)
    answerPings()
    expect(sockets.length).toBe(1)
  })
})

describe('focus and visibility health checks', () => {
  function focus() {
    window.dispatchEvent(new Event('focus'))
  }

  it('focus while waiting out a backoff reconnects at once and cancels the timer: one socket', () => {
    const { transport, sockets, live, last } = track(setup(() => 0.99))
    transport.connect()
    last().fail()
    focus()
    expect(sockets.length).toBe(2)
    vi.advanceTimersByTime(60_000)
    expect(sockets.length).toBe(2)
    expect(live().length).toBe(1)
  })

  it('two focus events within 2 s on a dead connection reconnect once; after 2 s again', () => {
    const { transport, sockets, last } = track(setup())
    transport.connect()
    last().open()
    last().readyState = FakeSocket.CLOSED
    focus()
    expect(sockets.length).toBe(2)
    last().readyState = FakeSocket.CLOSED
    vi.advanceTimersByTime(1_999)
    focus()
    expect(sockets.length).toBe(2)
    vi.advanceTimersByTime(1)
    focus()
    expect(sockets.length).toBe(3)
  })

  it('on an open socket focus sends a health-check ping whose pong limit is 3 s', () => {
    const { transport, sockets, last } = track(setup())
    transport.connect()
    last().open()
    focus()
    expect(
      last()
        .pings()
        .map((p) => p.id),
    ).toEqual(['ping_1'])
    vi.advanceTimersByTime(2_999)
    expect(sockets.length).toBe(1)
    vi.advanceTimersByTime(1)
    expect(sockets.length).toBe(2)
  })

  it.each([
    ['visible', 'visible', 1],
    ['hidden', 'hidden', 0],
  ])('a visibility change to %s checks health accordingly', (_name, state, pings) => {
    const { transport, last } = track(setup())
    transport.connect()
    last().open()
    Object.defineProperty(document, 'visibilityState', { value: state, configurable: true })
    document.dispatchEvent(new Event('visibilitychange'))
    expect(last().pings().length).toBe(pings)
  })

  it('a still-connecting socket or a disconnected transport is left alone', () => {
    const { transport, sockets } = track(setup())
    transport.connect()
    focus()
    expect(sockets.length).toBe(1)
    transport.disconnect()
    focus()
    expect(sockets.length).toBe(1)
  })
})

describe('describeRawFrame', () => {
  it.each([
    ['short', 'abc', 'abc (3 chars)'],
    ['exactly 200', 'y'.repeat(200), `${'y'.repeat(200)} (200 chars)`],
    ['long', 'z'.repeat(1000), `${'z'.repeat(200)}… (1000 chars)`],
  ])('%s', (_name, raw, text) => {
    expect(describeRawFrame(raw)).toBe(text)
  })
})
