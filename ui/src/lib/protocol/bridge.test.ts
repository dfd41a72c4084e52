import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Bridge, REQUEST_TIMEOUT_MS } from './bridge'
import { defineEvent, defineRequest } from './channels'

const send = defineRequest('chat.send')
const list = defineRequest('session.list')
const delta = defineEvent('chat.onDelta')

function attached() {
  const bridge = new Bridge()
  const sent: string[] = []
  bridge.attach((text) => sent.push(text))
  const frame = (i: number) => JSON.parse(sent[i]) as { id: string }
  return { bridge, sent, frame }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(1_765_720_000_000)
})
afterEach(() => {
  vi.useRealTimers()
})

describe('request frames', () => {
  it('numbers ids per page as br_<counter>_<base36 time>, across detach and re-attach', async () => {
    const { bridge, sent } = attached()
    const ids: string[] = []
    for (let i = 0; i < 3; i++) void bridge.invoke(list).catch(() => {})
    bridge.detach()
    bridge.attach((text) => sent.push(text))
    vi.setSystemTime(1_765_720_000_500)
    void bridge.invoke(list).catch(() => {})
    for (const text of sent) ids.push(JSON.parse(text).id)
    expect(ids).toEqual(['br_1_mj5s3jls', 'br_2_mj5s3jls', 'br_3_mj5s3jls', `br_4_${(1_765_720_000_500).toString(36)}`])
    expect(new Set(ids).size).toBe(ids.length)
  })

  it.each([
    ['with params', { text: 'hi', n: [1] }, '{"kind":"request","id":"br_1_mj5s3jls","channel":"chat.send","params":{"text":"hi","n":[1]}}'],
    ['with null params', null, '{"kind":"request","id":"br_1_mj5s3jls","channel":"chat.send","params":null}'],
    ['without params', undefined, '{"kind":"request","id":"br_1_mj5s3jls","channel":"chat.send"}'],
  ])('writes the keys in order %s', (_name, params, text) => {
    const { bridge, sent } = attached()
    void bridge.invoke(send, params).catch(() => {})
    expect(sent).toEqual([text])
  })
})

describe('outcomes seen by the caller', () => {
  type Case = [string, (b: Bridge, id: string) => void, { ok: unknown } | { err: string }]
  const cases: Case[] = [
    ['result', (b, id) => b.handleIncoming({ kind: 'response', id, result: { a: 1 } }), { ok: { a: 1 } }],
    ['no result and no error', (b, id) => b.handleIncoming({ kind: 'response', id }), { ok: undefined }],
    ['error text', (b, id) => b.handleIncoming({ kind: 'response', id, error: 'no such session' }), { err: 'no such session' }],
    ['error null', (b, id) => b.handleIncoming({ kind: 'response', id, error: null }), { err: 'null' }],
    ['error object as JSON text', (b, id) => b.handleIncoming({ kind: 'response', id, error: { code: 7, message: 'x' } }), { err: '{"code":7,"message":"x"}' }],
    ['error number', (b, id) => b.handleIncoming({ kind: 'response', id, error: 42 }), { err: '42' }],
    ['detach', (b) => b.detach(), { err: 'Bridge disconnected' }],
    ['timeout', () => vi.advanceTimersByTime(REQUEST_TIMEOUT_MS), { err: 'Bridge request timeout: chat.send' }],
  ]
  it.each(cases)('%s', async (_name, act, expected) => {
    const { bridge, frame } = attached()
    const outcome = bridge.invoke(send, {}).then(
      (ok) => ({ ok }),
      (e: Error) => ({ err: e.message }),
    )
    act(bridge, frame(0).id)
    await expect(outcome).resolves.toEqual(expected)
    expect(bridge.pendingCount()).toBe(0)
  })

  it('does not time out a moment before 120 s, and ignores a late response', async () => {
    const { bridge, frame } = attached()
    const p = bridge.invoke(send, {})
    const settled = vi.fn()
    p.then(settled, settled)
    vi.advanceTimersByTime(REQUEST_TIMEOUT_MS - 1)
    await Promise.resolve()
    expect(settled).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    await expect(p).rejects.toThrow('Bridge request timeout: chat.send')
    bridge.handleIncoming({ kind: 'response', id: frame(0).id, result: 1 })
    expect(bridge.pendingCount()).toBe(0)
  })

  it('fails at once without a send function and uses no id', async () => {
    const bridge = new Bridge()
    await expect(bridge.invoke(send)).rejects.toThrow('Bridge not connected')
    const sent: string[] = []
    bridge.attach((t) => sent.push(t))
    void bridge.invoke(send).catch(() => {})
    expect(JSON.parse(sent[0]).id).toMatch(/^br_1_/)
    bridge.detach()
    await expect(bridge.invoke(send)).rejects.toThrow('Bridge not connected')
  })

  it.each([
    ['an Error', new Error('socket is closing'), 'socket is closing'],
    ['a text', 'write failed', 'write failed'],
    ['an object', { reason: 'closed' }, '{"reason":"closed"}'],
  ])('a send function throwing %s fails the request and drops its entry', async (_name, thrown, message) => {
    const bridge = new Bridge()
    bridge.attach(() => {
      throw thrown
    })
    await expect(bridge.invoke(send, {})).rejects.toThrow(message)
    expect(bridge.pendingCount()).toBe(0)
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('events', () => {
  it('dispatches in subscription order; a throwing handler is logged and the next still runs', () => {
    const bridge = new Bridge()
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const seen: string[] = []
    bridge.on(delta, () => {
      throw new Error('bad handler')
    })
    bridge.on(delta, (d) => seen.push(`b:${JSON.stringify(d)}`))
    bridge.handleIncoming({ kind: 'event', channel: 'chat.onDelta', data: { t: 1 } })
    expect(seen).toEqual(['b:{"t":1}'])
    expect(log).toHaveBeenCalledWith('Bridge event handler error [chat.onDelta]:', expect.any(Error))
  })

  it('registers a handler once per channel; the returned function removes it; subscriptions survive detach', () => {
    const bridge = new Bridge()
    const handler = vi.fn()
    const off = bridge.on(delta, handler)
    bridge.on(delta, handler)
    bridge.attach(() => {})
    bridge.detach()
    bridge.handleIncoming({ kind: 'event', channel: 'chat.onDelta', data: 1 })
    expect(handler).toHaveBeenCalledTimes(1)
    off()
    bridge.handleIncoming({ kind: 'event', channel: 'chat.onDelta', data: 2 })
    expect(handler).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['an event without subscribers', { kind: 'event', channel: 'chat.onMessage', data: 1 }],
    ['a ping from the backend', { kind: 'ping', id: 'x' }],
    ['a request from the backend', { kind: 'request', id: 'br_1_mj5s3jls', channel: 'chat.send' }],
    ['a frame without kind', { id: 'br_1_mj5s3jls', result: 1 }],
    ['a response to an unknown id', { kind: 'response', id: 'br_99_x', result: 1 }],
    ['a non-object', 'pong'],
  ])('%s changes nothing', async (_name, frame) => {
    const { bridge } = attached()
    const handler = vi.fn()
    bridge.on(delta, handler)
    const p = bridge.invoke(send, {})
    const settled = vi.fn()
    p.then(settled, settled)
    bridge.handleIncoming(frame)
    await Promise.resolve()
    expect(settled).not.toHaveBeenCalled()
    expect(handler).not.toHaveBeenCalled()
    expect(bridge.pendingCount()).toBe(1)
    bridge.detach()
    await p.catch(() => {})
  })
})
