import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  createSessionDeduper,
  isBridgeDisconnectError,
  newCreateSessionOperation,
  newCreateTeamOperation,
  sessionCreateKey,
  waitForConnection,
} from './createSessionDeduped'
import { deferred } from '../../../testing/deferred'

function transport(initial = 'connected') {
  const listeners = new Set<(s: string) => void>()
  const t = {
    state: initial,
    getState: () => t.state,
    onStateChange(l: (s: string) => void) {
      listeners.add(l)
      return () => listeners.delete(l)
    },
    set(s: string) {
      t.state = s
      for (const l of [...listeners]) l(s)
    },
    listeners,
  }
  return t
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('createSessionDeduped', () => {
  it('shares one request between callers with the same key, then sends anew', async () => {
    const calls: Array<{ params: Record<string, unknown>; d: ReturnType<typeof deferred> }> = []
    const dedupe = createSessionDeduper({
      create: (params) => {
        const d = deferred()
        calls.push({ params, d })
        return d.promise
      },
      transport: transport(),
    })
    const a = dedupe({ cwd: '/w', agentType: 'claude' }, 'c1')
    const b = dedupe({ cwd: '/w', agentType: 'claude', clientCreateId: 'c1' })
    const other = dedupe({ cwd: '/w', agentType: 'claude' }, 'c2')
    expect(calls).toHaveLength(2)
    expect(calls[0].params).toEqual({ cwd: '/w', agentType: 'claude', clientCreateId: 'c1' })
    calls[0].d.resolve({ sessionId: 's' })
    expect(await a).toEqual({ sessionId: 's' })
    expect(await b).toBe(await a)
    dedupe({ cwd: '/w', agentType: 'claude', personaId: 'p' }, 'c1')
    expect(calls[2].params).toEqual({ cwd: '/w', agentType: 'claude', personaId: 'p', clientCreateId: 'c1' })
    dedupe({ cwd: '/w', agentType: 'claude' }, 'c1')
    expect(calls).toHaveLength(4)
    calls[1].d.resolve(null)
    await other
  })

  it.each([
    ['a dropped connection back in time', 'Bridge disconnected', 3000, 2, 'second'],
    ['no connection at sending, back in time', 'Bridge not connected', 4999, 2, 'second'],
    ['a connection that stays away', 'Bridge disconnected', null, 1, 'Bridge disconnected'],
    ['a request timeout', 'Bridge request timeout: session.create', 100, 1, 'Bridge request timeout: session.create'],
    ['a backend error', 'Agent failed', 100, 1, 'Agent failed'],
  ])('%s', async (_name, firstError, backAfterMs, expectedCalls, outcome) => {
    const t = transport('connected')
    const params: Array<Record<string, unknown>> = []
    const dedupe = createSessionDeduper({
      create: (p) => {
        params.push(p)
        if (params.length === 1) {
          t.set('disconnected')
          return Promise.reject(new Error(firstError))
        }
        return Promise.resolve('second')
      },
      transport: t,
    })
    const result = dedupe({ cwd: '/w', agentType: 'codex' }, 'same').then(
      (v) => v,
      (e: Error) => e.message,
    )
    await vi.advanceTimersByTimeAsync(0)
    if (backAfterMs !== null) {
      await vi.advanceTimersByTimeAsync(backAfterMs)
      t.set('connected')
    }
    await vi.advanceTimersByTimeAsync(6000)
    expect(await result).toBe(outcome)
    expect(params).toHaveLength(expectedCalls)
    for (const p of params) expect(p.clientCreateId).toBe('same')
    expect(t.listeners.size).toBe(0)
  })

  it('never tries a third time', async () => {
    const t = transport('connected')
    let n = 0
    const dedupe = createSessionDeduper({ create: () => (++n, Promise.reject(new Error('Bridge disconnected'))), transport: t })
    await expect(dedupe({ cwd: '/w' })).rejects.toThrow('Bridge disconnected')
    expect(n).toBe(2)
  })
})

describe('helpers', () => {
  it('waitForConnection resolves once, either way', async () => {
    const t = transport('connecting')
    const late = waitForConnection(t, 100)
    await vi.advanceTimersByTimeAsync(100)
    expect(await late).toBe(false)
    const soon = waitForConnection(t, 100)
    t.set('connected')
    await vi.advanceTimersByTimeAsync(200)
    expect(await soon).toBe(true)
    expect(await waitForConnection(t)).toBe(true)
    expect(t.listeners.size).toBe(0)
  })

  it('recognises the disconnect texts only', () => {
    expect(isBridgeDisconnectError(new Error('x Bridge disconnected'))).toBe(true)
    expect(isBridgeDisconnectError('Bridge not connected')).toBe(true)
    expect(isBridgeDisconnectError(new Error('Bridge request timeout: session.create'))).toBe(false)
    expect(isBridgeDisconnectError({})).toBe(false)
  })

  it('keys and operations', () => {
    expect(sessionCreateKey({ cwd: '/w' }, 'c')).toBe('{"cwd":"/w","agentType":null,"personaId":null,"clientCreateId":"c"}')
    let n = 0
    const id = () => `u${++n}`
    expect(newCreateSessionOperation('kimi', undefined, id)).toEqual({
      type: 'create-session',
      operationId: 'u1',
      agentType: 'kimi',
      clientCreateId: 'u2',
      status: 'preparing',
    })
    expect(newCreateTeamOperation({ leadAgentType: 'claude', leadPersonaId: null, maxAgents: 4 }, id)).toEqual({
      type: 'create-team',
      operationId: 'u3',
      leadAgentType: 'claude',
      maxAgents: 4,
      status: 'preparing',
    })
  })
})
