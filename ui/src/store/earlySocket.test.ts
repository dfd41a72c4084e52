// @vitest-environment node
// The socket the page's entry opens ahead (lib/transport/earlySocket), against the test backend on
// loopback (a real connection): taken over by the transport, with the real Bridge and this store.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { Bridge } from '../lib/protocol/bridge'
import { createAppStore } from './createAppStore'
import { clientSocket, startBackend } from '../../../testing/fake-remote/index.js'
import { discardEarlySocket, hasEarlySocket, openEarlySocket, sidecarUrl, takeEarlySocket, UNCLAIMED_EARLY_SOCKET_MS } from '../lib/transport/earlySocket'
import { LocalTransport, type TransportState } from '../lib/transport/localTransport'
import { setTransportMode } from '../lib/transport/transportMode'
import { WAIT_LIMIT_MS } from '../testing/waitLimit'

type Backend = Awaited<ReturnType<typeof startBackend>>

const SESSIONS = [{ sessionId: 's1', cwd: '/work/p', agentType: 'claude', title: 'One' }]
let backend: Backend
beforeAll(async () => {
  backend = await startBackend({
    port: 0,
    quiet: true,
    script: { config: { who: 'early' }, sessions: SESSIONS, answers: [{ channel: 'skills.list', result: [{ dirName: 'from-backend' }] }] },
  })
})
afterAll(async () => {
  await backend?.close()
})

// Node has no WebSocket of its own here; ws speaks the same interface. The backend listens on
// 127.0.0.1; the transport's address names localhost.
const dial = (url: string) => clientSocket(url.replace('localhost', '127.0.0.1')) as unknown as WebSocket

async function until(check: () => boolean, what: string, ms = WAIT_LIMIT_MS): Promise<void> {
  const end = Date.now() + ms
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 10))
  }
}

function page(port: number) {
  const bridge = new Bridge()
  const created: string[] = []
  const transport = new LocalTransport(port, {
    bridge,
    createSocket: (url) => {
      created.push(url)
      return dial(url)
    },
  })
  const store = createAppStore({
    bridge,
    transport,
    storage: null,
    toast: { info: () => null, warning: () => null, error: () => null },
    t: (key) => key,
    hasTranslation: () => false,
    openSettings: () => {},
  })
  const states: TransportState[] = []
  transport.onStateChange((s) => states.push(s))
  return { bridge, transport, store, created, states }
}

const open = () => backend.connectionList().filter((c) => !c.closedAt)

let current: ReturnType<typeof page> | null = null
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  setTransportMode('local')
})
afterEach(async () => {
  current?.transport.disconnect()
  current = null
  discardEarlySocket()
  await until(() => open().length === 0, 'the connections closed')
})

describe('a socket opened before the transport and the store exist', () => {
  it('is taken over: the greeting it heard and the connect sequence reach the store, on the one connection', async () => {
    const before = backend.connectionList().length
    const url = sidecarUrl(backend.port)
    const heard: string[] = []
    openEarlySocket(url, (u) => {
      const socket = dial(u)
      socket.addEventListener('message', (event) => heard.push(String(event.data)))
      return socket
    })
    // The backend greets every new connection; those frames wait in the page until taken.
    await until(() => heard.some((frame) => frame.includes('"session.onListUpdated"')), 'the greeting in the page')

    current = page(backend.port)
    const { transport, store, created, states } = current
    transport.connect(true)
    expect(created).toEqual([])
    expect(states).toEqual(['connecting', 'connected'])
    await until(() => store.getState().skills.list.length > 0, 'the answer to skills.list')
    const s = store.getState()
    expect(s.config).toMatchObject({ who: 'early' })
    expect(s.connection.status).toBe('ready')
    expect(s.sessions.list.map((x) => x.sessionId)).toEqual(['s1'])
    expect(s.skills.list).toEqual([{ dirName: 'from-backend' }])
    expect(backend.connectionList()).toHaveLength(before + 1)
    expect(open()).toHaveLength(1)
    expect(hasEarlySocket()).toBe(false)
  })

  it('still opening when taken: the transport gets its open and frames as they come', async () => {
    const url = sidecarUrl(backend.port)
    openEarlySocket(url, dial)
    current = page(backend.port)
    const { transport, store, created, states } = current
    transport.connect(true)
    expect(created).toEqual([])
    expect(states).toEqual(['connecting'])
    await until(() => store.getState().skills.list.length > 0, 'the answer to skills.list')
    expect(states).toEqual(['connecting', 'connected'])
    expect(store.getState().config).toMatchObject({ who: 'early' })
    expect(open()).toHaveLength(1)
  })

  it('that failed is closed and left: the transport dials anew', async () => {
    const probe = await startBackend({ port: 0, quiet: true })
    const port = probe.port
    await probe.close()
    let failed = false
    openEarlySocket(sidecarUrl(port), (url) => {
      const ws = dial(url)
      ws.addEventListener('error', () => (failed = true))
      return ws
    })
    await until(() => failed, 'the refused connection')
    expect(takeEarlySocket(sidecarUrl(port))).toBeNull()
    expect(hasEarlySocket()).toBe(false)

    openEarlySocket(sidecarUrl(port), dial)
    await until(() => hasEarlySocket() && failed, 'the second refusal')
    current = page(port)
    current.transport.connect(true)
    await until(() => current!.created.length === 1, 'a socket of its own')
  })

  it('for another address is not taken', async () => {
    openEarlySocket(sidecarUrl(backend.port), dial)
    expect(takeEarlySocket(sidecarUrl(backend.port + 1))).toBeNull()
    expect(hasEarlySocket()).toBe(true)
  })

  it('is closed when the transport is stopped first (remote mode, a fatal sidecar error)', async () => {
    const since = backend.seq
    openEarlySocket(sidecarUrl(backend.port), dial)
    await backend.waitFor({ dir: 'open' }, { since, timeoutMs: WAIT_LIMIT_MS })
    current = page(backend.port)
    current.transport.halt()
    expect(hasEarlySocket()).toBe(false)
    await until(() => open().length === 0, 'the early connection closed')
    current.transport.resume()
  })
})

describe('a socket nobody takes', () => {
  it(`is closed after ${UNCLAIMED_EARLY_SOCKET_MS} ms`, () => {
    vi.useFakeTimers()
    try {
      const close = vi.fn()
      const socket = { readyState: 0, addEventListener: vi.fn(), removeEventListener: vi.fn(), close }
      openEarlySocket('ws://localhost:1', () => socket as unknown as WebSocket)
      vi.advanceTimersByTime(UNCLAIMED_EARLY_SOCKET_MS - 1)
      expect(close).not.toHaveBeenCalled()
      vi.advanceTimersByTime(1)
      expect(close).toHaveBeenCalledTimes(1)
      expect(socket.removeEventListener).toHaveBeenCalledTimes(4)
      expect(hasEarlySocket()).toBe(false)
    } finally {
      vi.useRealTimers()
    }
  })
})
