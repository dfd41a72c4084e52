import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CHAT_TABS_KEY, parseStoredTabs, switchTargetAfterClose, type PendingOperation } from './chatTabsRules'
import { createChatTabsStore, REPORT_DELAY_MS } from './createChatTabsStore'

class MemoryStorage {
  map = new Map<string, string>()
  getItem = (k: string) => this.map.get(k) ?? null
  setItem = (k: string, v: string) => void this.map.set(k, v)
  removeItem = (k: string) => void this.map.delete(k)
}

function harness(stored?: string) {
  const storage = new MemoryStorage()
  if (stored !== undefined) storage.setItem(CHAT_TABS_KEY, stored)
  const sent: Array<{ channel: string; params: { cwd?: string; sessionIds?: string[]; sessionId?: string } }> = []
  let transportListener: (s: string) => void = () => {}
  let n = 0
  const store = createChatTabsStore({
    invoke: (channel, params) => {
      sent.push({ channel, params: params as never })
      return Promise.resolve(null)
    },
    onTransportState: (l) => {
      transportListener = l
      return () => {}
    },
    storage,
    randomId: () => `id-${++n}`,
  })
  const stored_ = () => JSON.parse(storage.getItem(CHAT_TABS_KEY) ?? 'null')
  return { store, storage, sent, stored: stored_, transport: (s: string) => transportListener(s) }
}

const op = (over: Partial<PendingOperation> = {}): PendingOperation =>
  ({ type: 'create-session', operationId: 'op1', agentType: 'claude', clientCreateId: 'c1', status: 'preparing', ...over }) as PendingOperation

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('switch rule on close', () => {
  it.each<[string[], string, string | null]>([
    [['a', 'b', 'c'], 'b', 'c'],
    [['a', 'b', 'c'], 'c', 'b'],
    [['a'], 'a', null],
  ])('closing active %j at %s', (tabs, closed, expected) => {
    const h = harness()
    for (const id of tabs) h.store.openTab('/w', id)
    expect(h.store.closeTab('/w', closed, closed).shouldSwitchTo).toBe(expected)
    expect(h.sent.filter((r) => r.channel === 'session.close').map((r) => r.params.sessionId)).toEqual([closed])
  })

  it('switches nowhere when the closed tab is not active, or unknown', () => {
    const h = harness()
    for (const id of ['a', 'b']) h.store.openTab('/w', id)
    expect(h.store.closeTab('/w', 'a', 'b').shouldSwitchTo).toBeNull()
    expect(h.store.closeTab('/w', 'zz', 'zz').shouldSwitchTo).toBeNull()
    expect(h.store.closeTab('/other', 'b', 'b').shouldSwitchTo).toBeNull()
    expect(h.sent.filter((r) => r.channel === 'session.close')).toHaveLength(1)
    expect(switchTargetAfterClose(['p'], 3)).toBe('p')
  })
})

describe('stored form', () => {
  it('keeps only real session ids and folders that still hold one', () => {
    const h = harness()
    h.store.openPendingTab('/x')
    h.store.openTab('/x', 's1')
    h.store.openPendingTab('/y')
    expect(h.stored()).toEqual({ '/x': ['s1'] })
  })

  it.each<[string, string, Record<string, string[]>, boolean]>([
    ['an array (older form)', '["a"]', {}, true],
    ['null', 'null', {}, false],
    ['a number', '42', {}, false],
    ['broken JSON', '{', {}, false],
    ['non-list values dropped', '{"/a":"s","/b":["s2",3,"pending-x"],"/c":{}}', { '/b': ['s2'] }, false],
    ['a good object', '{"/a":["s1","s2"]}', { '/a': ['s1', 's2'] }, false],
  ])('%s', (_name, text, workspaces, discard) => {
    expect(parseStoredTabs(text)).toEqual({ workspaces, discard })
    const h = harness(text)
    expect(h.store.getState().workspaces).toEqual(workspaces)
    expect(h.storage.getItem(CHAT_TABS_KEY)).toBe(discard ? null : text)
  })

  it('survives storage that throws', () => {
    const throwing = {
      getItem: () => {
        throw new Error('no')
      },
      setItem: () => {
        throw new Error('full')
      },
      removeItem: () => {},
    }
    const store = createChatTabsStore({ invoke: () => Promise.resolve(), onTransportState: () => () => {}, storage: throwing })
    store.openTab('/w', 's')
    expect(store.getState().workspaces).toEqual({ '/w': ['s'] })
  })
})

describe('reports', () => {
  it('sends one report per folder after a burst, empty folders included', () => {
    const h = harness()
    h.store.openTab('/a', 's1')
    h.store.openTab('/b', 's2')
    h.store.openPendingTab('/a')
    h.store.closeTab('/b', 's2', null)
    vi.advanceTimersByTime(REPORT_DELAY_MS - 1)
    expect(h.sent.filter((r) => r.channel === 'tabs.report')).toHaveLength(0)
    vi.advanceTimersByTime(1)
    expect(h.sent.filter((r) => r.channel === 'tabs.report').map((r) => r.params)).toEqual([
      { cwd: '/a', sessionIds: ['s1'] },
      { cwd: '/b', sessionIds: [] },
    ])
  })

  it('reports after every reconnection only when folders are known', () => {
    const h = harness()
    h.transport('connected')
    vi.advanceTimersByTime(200)
    expect(h.sent).toHaveLength(0)
    const k = harness('{"/a":["s1"]}')
    k.transport('connecting')
    k.transport('connected')
    vi.advanceTimersByTime(200)
    k.transport('connected')
    vi.advanceTimersByTime(200)
    expect(k.sent.map((r) => r.params)).toEqual([
      { cwd: '/a', sessionIds: ['s1'] },
      { cwd: '/a', sessionIds: ['s1'] },
    ])
  })

  it('clearAll cancels a waiting report and stores the empty object', () => {
    const h = harness()
    h.store.openTab('/a', 's1')
    h.store.clearAll()
    vi.advanceTimersByTime(200)
    expect(h.sent).toHaveLength(0)
    expect(h.stored()).toEqual({})
  })

  it('makes no change for an existing tab, an unknown removal or an unchanged message', () => {
    const h = harness()
    h.store.openTab('/a', 's1')
    const listener = vi.fn()
    h.store.subscribe(listener)
    const before = h.store.getState()
    h.store.openTab('/a', 's1')
    h.store.removeTab('zz')
    expect(h.store.updatePendingOperationMessage('claude', 'x')).toBe(false)
    expect(listener).not.toHaveBeenCalled()
    expect(h.store.getState()).toBe(before)
  })
})

describe('pending tabs', () => {
  it('resolves in place, or drops the pending id when the session is already open', () => {
    const h = harness()
    h.store.openTab('/w', 'a')
    const p = h.store.openPendingTab('/w')
    h.store.openTab('/w', 'b')
    h.store.resolvePendingTab(p, 's')
    expect(h.store.getState().workspaces['/w']).toEqual(['a', 's', 'b'])
    const q = h.store.openPendingTab('/w')
    h.store.resolvePendingTab(q, 'a')
    expect(h.store.getState().workspaces['/w']).toEqual(['a', 's', 'b'])
    expect(h.store.getState().pendingTabs).toEqual({})
    expect(p.startsWith('pending-')).toBe(true)
  })

  it('matches answers to their operation and logs the others', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const h = harness()
    const p = h.store.openPreparingPendingTab({ cwd: '/w', operation: op() })
    expect(h.store.completePendingOperation(p, 'stale', { sessionId: 's' })).toBe(false)
    expect(warn).toHaveBeenLastCalledWith('[chat-tabs] pending operation no-op', {
      action: 'complete',
      pendingId: p,
      operationId: 'stale',
      reason: 'operation-mismatch',
    })
    expect(h.store.getPendingTabInfo(p)?.operation?.status).toBe('preparing')
    h.store.setPendingOperation(p, null)
    expect(h.store.failPendingOperation(p, 'op1', 'x')).toBe(false)
    expect(warn.mock.lastCall?.[1]).toMatchObject({ action: 'fail', reason: 'missing-operation' })
    h.store.closePendingTab(p)
    expect(h.store.completePendingOperation(p, 'op1', 's')).toBe(false)
    expect(warn.mock.lastCall?.[1]).toMatchObject({ reason: 'missing-tab' })
    h.store.setPendingOperation(p, op())
    expect(warn.mock.lastCall?.[1]).toMatchObject({ action: 'set', operationId: 'op1', reason: 'missing-tab' })
    expect(h.store.getState().workspaces['/w']).toEqual([])
  })

  it.each<[string, unknown, string]>([
    ['an error object', new Error('boom'), 'boom'],
    ['a text', 'nope', 'nope'],
    ['anything else', { code: 1 }, 'Unknown error'],
  ])('fails with the message of %s, dropping the progress text', (_name, error, text) => {
    const h = harness()
    const p = h.store.openPreparingPendingTab({ cwd: '/w', operation: op({ message: 'installing' }) })
    expect(h.store.failPendingOperation(p, 'op1', error)).toBe(true)
    expect(h.store.getPendingTabInfo(p)?.operation).toEqual({ ...op(), status: 'failed', error: text })
  })

  it('completes with a text or a sessionId and fails an answer without one', () => {
    const h = harness()
    const p = h.store.openPreparingPendingTab({ cwd: '/w', operation: op() })
    expect(h.store.completePendingOperation(p, 'op1', 's1')).toBe(true)
    const q = h.store.openPreparingPendingTab({ cwd: '/w', operation: op({ operationId: 'op2' }) })
    expect(h.store.completePendingOperation(q, 'op2', { sessionId: 's2' })).toBe(true)
    const r = h.store.openPreparingPendingTab({ cwd: '/w', operation: op({ operationId: 'op3' }) })
    expect(h.store.completePendingOperation(r, 'op3', { id: 7 })).toBe(true)
    expect(h.store.getState().workspaces['/w']).toEqual(['s1', 's2', r])
    expect(h.store.getPendingTabInfo(r)?.operation?.status).toBe('failed')
  })

  it('clearing an operation returns to the side of its kind', () => {
    const h = harness()
    const team = { type: 'create-team', operationId: 't', leadAgentType: 'codex', maxAgents: 5, status: 'failed' } as PendingOperation
    const p = h.store.openPreparingPendingTab({ cwd: '/w', operation: team })
    expect(h.store.getPendingTabInfo(p)?.initialMode).toBe('team')
    h.store.setPendingOperation(p, null)
    expect(h.store.getPendingTabInfo(p)).toEqual({ cwd: '/w', initialMode: 'team' })
    h.store.setPendingOperation(p, op())
    h.store.setPendingOperation(p, null)
    expect(h.store.getPendingTabInfo(p)).toEqual({ cwd: '/w', initialMode: 'solo' })
    const plain = h.store.openPendingTab('/w')
    h.store.setPendingOperation(plain, null)
    expect(h.store.getPendingTabInfo(plain)).toEqual({ cwd: '/w' })
  })

  it('progress texts reach preparing operations of that agent only, without storing or reporting', () => {
    const h = harness()
    const a = h.store.openPreparingPendingTab({ cwd: '/w', operation: op() })
    const b = h.store.openPreparingPendingTab({ cwd: '/w', operation: op({ operationId: 'x', agentType: 'codex' }) })
    vi.advanceTimersByTime(200)
    const sent = h.sent.length
    const storedBefore = h.storage.getItem(CHAT_TABS_KEY)
    h.storage.setItem(CHAT_TABS_KEY, 'marker')
    expect(h.store.updatePendingOperationMessage('claude', '  Installing 40%  ')).toBe(true)
    vi.advanceTimersByTime(200)
    expect(h.sent.length).toBe(sent)
    expect(h.storage.getItem(CHAT_TABS_KEY)).toBe('marker')
    expect(h.store.getPendingTabInfo(a)?.operation?.message).toBe('Installing 40%')
    expect(h.store.getPendingTabInfo(b)?.operation?.message).toBeUndefined()
    expect(h.store.updatePendingOperationMessage('claude', '   ')).toBe(true)
    expect(h.store.getPendingTabInfo(a)?.operation).not.toHaveProperty('message')
    expect(storedBefore).toBe('{}')
  })
})
