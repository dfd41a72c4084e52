import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mergeHistoryPage } from './historyMerge'
import type { ChatMessage } from './messageTypes'
import { flush, makeStore } from '../testing/fakeBackend'
import { LocalTransport } from '../lib/transport/localTransport'
import { setTransportMode } from '../lib/transport/transportMode'
import { FRAME_FALLBACK_MS } from './storeCore'
import { RELEASE_MEMORY_AFTER_DELTAS, STREAM_PAUSE_MS } from './messagesSlice'
import { RELEASE_MEMORY_FROM_MESSAGES } from './sessionListSlice'

const msg = (id: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  role: 'assistant',
  content: [{ type: 'text', text: id }],
  timestamp: 1,
  isStreaming: false,
  ...extra,
})

const ids = (list: ChatMessage[] | undefined) => (list ?? []).map((m) => m.id)

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
})

describe('history merge', () => {
  it('a fetched page wins, streaming local copies are kept, other local messages dropped', () => {
    const b = msg('B', { isStreaming: true, content: [{ type: 'text', text: 'local' }] })
    const c = msg('C', { isStreaming: true })
    const fetchedB = msg('B', { isStreaming: true, content: [] })
    expect(mergeHistoryPage([msg('A'), fetchedB], [b, c, msg('D')])).toEqual([msg('A'), b, c])
  })

  // Its complete may have gone with a lost connection: the local copy would stream for good.
  it('a finished fetched copy wins over a local copy still streaming', () => {
    const b = msg('B', { isStreaming: true, content: [] })
    const c = msg('C', { isStreaming: true })
    expect(mergeHistoryPage([msg('A'), msg('B')], [b, c])).toEqual([msg('A'), msg('B'), c])
  })

  it('keeps local user messages that failed or are still in flight, and drops them once the backend has them', async () => {
    const h = makeStore({}, { 'kova-active-session-id': 's1' })
    h.connect()
    const failed = h.store.actions.addUserMessage('s1', 'first')
    h.store.actions.markMessageError('s1', failed, 'send failed')
    const inFlight = h.store.actions.addUserMessage('s1', 'second')
    h.store.actions.mergeHistoryIntoSession('s1', [msg('A')])
    expect(ids(h.state().messages.s1)).toEqual(['A', failed, inFlight])

    // The backend's copy of the in-flight message arrives: from then on the page is the truth.
    h.store.actions.mergeHistoryIntoSession('s1', [msg('A'), msg(inFlight, { role: 'user' })])
    expect(ids(h.state().messages.s1)).toEqual(['A', inFlight, failed])
    h.store.actions.mergeHistoryIntoSession('s1', [msg('A')])
    expect(ids(h.state().messages.s1)).toEqual(['A', failed])

    // A message confirmed by a chat.onMessage event is no longer in flight either.
    const third = h.store.actions.addUserMessage('s1', 'third')
    h.backend.emit('chat.onMessage', { sessionId: 's1', message: msg(third, { role: 'user' }) })
    h.store.actions.mergeHistoryIntoSession('s1', [msg('A')])
    expect(ids(h.state().messages.s1)).toEqual(['A', failed])
  })

  it('the connect sequence merges the active session history and retries once after a failure', async () => {
    vi.useFakeTimers()
    const h = makeStore({}, { 'kova-active-session-id': 's1' })
    h.connect()
    expect(h.backend.requests('session.switch')).toHaveLength(0)
    h.backend.fail(h.backend.last('session.history'), 'busy')
    await flush()
    expect(h.backend.requests('session.history')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(2000)
    const retry = h.backend.last('session.history')
    expect(h.backend.requests('session.history')).toHaveLength(2)
    h.backend.respond(retry, { messages: [msg('A')], hasMore: true })
    await flush()
    expect(ids(h.state().messages.s1)).toEqual(['A'])
    expect(h.state().hasMoreHistory.s1).toBe(true)
  })
})

describe('actions', () => {
  it('addUserMessage puts images first, skips blank text and marks the session busy', () => {
    const h = makeStore()
    const id = h.store.actions.addUserMessage('s1', '   ', [
      { id: 'a', name: 'p.png', source: { type: 'base64', mediaType: 'image/png', data: 'AAA' } },
      { id: 'b', name: 'f.txt', source: { type: 'path' } },
    ])
    const [m] = h.state().messages.s1
    expect(m).toMatchObject({ id, role: 'user', isStreaming: false, content: [{ type: 'image', mediaType: 'image/png', data: 'AAA' }] })
    expect(h.state().sessions.processingSessions.has('s1')).toBe(true)
    h.store.actions.addUserMessage('s1', ' hi ')
    expect(h.state().messages.s1[1].content).toEqual([{ type: 'text', text: ' hi ' }])
  })

  it('message error actions on a session without messages do nothing', () => {
    const h = makeStore()
    const before = h.state()
    h.store.actions.markMessageError('none', 'x', 'e')
    h.store.actions.clearMessageError('none', 'x', true)
    expect(h.state()).toBe(before)
    expect(h.counter.notifications).toBe(0)
  })

  it('setActiveSession stores the id, sends switch and history, and nothing for the current id', async () => {
    const h = makeStore()
    h.connect()
    h.store.actions.setActiveSession('s2')
    expect(h.storage.getItem('kova-active-session-id')).toBe('s2')
    expect(h.backend.last('session.switch').params).toEqual({ sessionId: 's2' })
    const count = h.backend.sent.length
    h.store.actions.setActiveSession('s2')
    expect(h.backend.sent.length).toBe(count)
    h.store.actions.setActiveSession('')
    expect(h.storage.getItem('kova-active-session-id')).toBeNull()
    expect(h.backend.sent.length).toBe(count)
  })

  it.each([
    ['stored S1 stays active in [S2, S1]', 'S1', ['S2', 'S1'], 'S1'],
    ['stored S1 missing from [S2, S3] switches to S2', 'S1', ['S2', 'S3'], 'S2'],
    ['an empty list makes the active id empty', 'S1', [], ''],
    ['nothing stored picks the first', null, ['S3', 'S2'], 'S3'],
  ])('ensureActiveSession: %s', (_name, stored, list, expected) => {
    const h = makeStore({}, stored ? { 'kova-active-session-id': stored } : {})
    h.connect()
    h.backend.emit('session.onListUpdated', { sessions: list.map((sessionId) => ({ sessionId })) })
    expect(h.state().sessions.activeSessionId).toBe(expected)
    expect(h.storage.getItem('kova-active-session-id')).toBe(expected || null)
  })

  it('after choosing the empty session a list update chooses none', () => {
    const h = makeStore()
    h.store.actions.setActiveSession('')
    h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 'a' }] })
    expect(h.state().sessions.activeSessionId).toBe('')
  })

  it('loadOlderHistory pages before the oldest message, keeps one copy of each and respects its guards', async () => {
    const h = makeStore()
    h.connect()
    h.store.actions.loadOlderHistory('s1')
    expect(h.backend.requests('session.history')).toHaveLength(0) // no cursor yet
    h.store.actions.mergeHistoryIntoSession('s1', [msg('B', { timestamp: 20 }), msg('C', { timestamp: 30 })])
    h.store.actions.loadOlderHistory('s1')
    h.store.actions.loadOlderHistory('s1') // already loading
    const request = h.backend.last('session.history')
    expect(h.backend.requests('session.history')).toHaveLength(1)
    expect(request.params).toEqual({ sessionId: 's1', before: 20 })
    h.backend.respond(request, { messages: [msg('A', { timestamp: 10 }), msg('B', { timestamp: 20 })], hasMore: false })
    await flush()
    expect(ids(h.state().messages.s1)).toEqual(['A', 'B', 'C'])
    h.store.actions.loadOlderHistory('s1')
    expect(h.backend.requests('session.history')).toHaveLength(1)
  })

  it('reloadSession without an in-flight message clears the busy marker; with one it keeps it', async () => {
    const h = makeStore()
    h.connect()
    h.store.actions.addUserMessage('s1', 'x')
    h.store.actions.reloadSession('s1')
    h.backend.respond(h.backend.last('session.reload'), { history: [msg('A')], hasMore: false })
    h.backend.respond(h.backend.last('config.getStatus'), { state: 'ready' })
    h.backend.respond(h.backend.last('config.getAgentStatuses'), { claude: { state: 'ready' }, codex: { state: 'ready', error: null } })
    await flush()
    expect(h.state().sessions.processingSessions.has('s1')).toBe(false)
    expect(ids(h.state().messages.s1)).toEqual(['A'])
    expect(h.state().connection.status).toBe('ready')
    expect(h.state().agentStatuses.claude.status).toBe('ready')
    // The backend's null error is none.
    expect(h.state().agentStatuses.codex).toMatchObject({ status: 'ready', error: undefined })
    h.store.actions.reloadSession('s1')
    h.backend.respond(h.backend.last('session.reload'), { history: [msg('A')], inflight: { message: msg('Z', { isStreaming: true }) } })
    await flush()
    expect(h.state().sessions.processingSessions.has('s1')).toBe(true)
    expect(ids(h.state().messages.s1)).toEqual(['A', 'Z'])
  })

  it('evictSessionMemory drops the session state and its permission requests but keeps it listed', () => {
    const h = makeStore()
    h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 's1' }, { sessionId: 's2' }] })
    h.store.actions.addUserMessage('s2', 'x')
    h.backend.emit('permissions.onRequest', { requestId: 'r1', sessionId: 's2' })
    h.backend.emit('permissions.onRequest', { requestId: 'r2', sessionId: 's1' })
    h.store.actions.evictSessionMemory('s2')
    const s = h.state()
    expect(s.messages.s2).toBeUndefined()
    expect(s.permissions.map((p) => p.requestId)).toEqual(['r2'])
    expect(s.sessions.processingSessions.has('s2')).toBe(false)
    expect(s.sessions.list).toHaveLength(2)
  })

  it.each([
    ['evicted', (h: ReturnType<typeof makeStore>) => h.store.actions.evictSessionMemory('s1')],
    ['deleted by the backend', (h: ReturnType<typeof makeStore>) => h.backend.emit('session.onDeleted', { sessionId: 's1' })],
  ])('a long session %s asks for the page memory back; a shorter one does not', async (_name, drop) => {
    for (const [count, asks] of [
      [RELEASE_MEMORY_FROM_MESSAGES - 1, 0],
      [RELEASE_MEMORY_FROM_MESSAGES, 1],
    ]) {
      const releaseMemory = vi.fn()
      const h = makeStore({ releaseMemory })
      h.connect()
      h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 's1', initState: 'ready' }] })
      h.store.actions.setActiveSession('s1')
      h.backend.respond(h.backend.last('session.history'), { messages: Array.from({ length: count }, (_, i) => msg(`m${i}`)) })
      await flush()
      expect(h.state().messages.s1).toHaveLength(count)
      drop(h)
      expect(h.state().messages.s1).toBeUndefined()
      expect(releaseMemory).toHaveBeenCalledTimes(asks)
    }
  })

  it('a long stream asks for the page memory back on every fragment past the count, and counts again after a pause', () => {
    let now = 0
    const releaseMemory = vi.fn()
    const h = makeStore({ releaseMemory, now: () => now }, { 'kova-active-session-id': 's1' })
    const delta = (d: Record<string, unknown>) => h.backend.emit('chat.onDelta', { sessionId: 's1', delta: { messageId: 'a', ...d } })
    delta({ op: 'start_message', timestamp: 1 })
    for (let i = 2; i < RELEASE_MEMORY_AFTER_DELTAS - 1; i++) delta({ op: 'append_text', text: 'x' })
    expect(releaseMemory).not.toHaveBeenCalled()
    // Short pauses do not start the count over.
    now += STREAM_PAUSE_MS - 1
    delta({ op: 'append_text', text: 'x' })
    delta({ op: 'complete' })
    expect(releaseMemory).toHaveBeenCalledTimes(1)
    delta({ op: 'start_message', messageId: 'b', timestamp: 2 })
    expect(releaseMemory).toHaveBeenCalledTimes(2)
    // The stream paused long enough for the release: a short answer after it asks for nothing.
    now += STREAM_PAUSE_MS
    delta({ op: 'append_text', messageId: 'b', text: 'y' })
    delta({ op: 'complete', messageId: 'b' })
    expect(releaseMemory).toHaveBeenCalledTimes(2)
  })

  it('packing copies each message once, the same as it was, and the stream goes on on the copies', () => {
    const h = makeStore({}, { 'kova-active-session-id': 's1' })
    const delta = (d: Record<string, unknown>) => h.backend.emit('chat.onDelta', { sessionId: 's1', delta: d })
    for (const id of ['a', 'b']) {
      delta({ op: 'start_message', messageId: id, timestamp: 1 })
      delta({ op: 'append_text', messageId: id, text: `${id} **bold**` })
      delta({ op: 'complete', messageId: id })
    }
    delta({ op: 'start_message', messageId: 'c', timestamp: 2 })
    delta({ op: 'append_text', messageId: 'c', text: 'still' })
    h.store.actions.mergeHistoryIntoSession('s2', [msg('x')])
    const before = h.store.getState().messages
    expect(h.store.actions.packMessages()).toBe(true)
    const packed = h.store.getState().messages
    expect(packed).toEqual(before)
    for (const sessionId of ['s1', 's2']) for (const [i, m] of packed[sessionId].entries()) expect(m).not.toBe(before[sessionId][i])
    // Nothing new: nothing copied again.
    expect(h.store.actions.packMessages()).toBe(false)
    expect(h.store.getState().messages).toBe(packed)
    // The streaming answer grows on its copy; the next packing copies only what changed.
    delta({ op: 'append_text', messageId: 'c', text: ' going' })
    delta({ op: 'complete', messageId: 'c' })
    const grown = h.store.getState().messages.s1
    expect(grown[2].content).toEqual([{ type: 'text', text: 'still going' }])
    expect(h.store.actions.packMessages()).toBe(true)
    const again = h.store.getState().messages.s1
    expect(again.slice(0, 2).every((m, i) => m === grown[i])).toBe(true)
    expect(again[2]).not.toBe(grown[2])
    expect(again[2]).toEqual(grown[2])
    expect(h.store.getState().messages.s2[0]).toBe(packed.s2[0])
  })

  it('a list that cannot be copied is left as it is', () => {
    const h = makeStore()
    const odd = msg('A', { content: [{ type: 'text', text: 'a', extra: () => 1 } as never] })
    h.store.actions.mergeHistoryIntoSession('s1', [odd])
    expect(h.store.actions.packMessages()).toBe(false)
    expect(h.store.getState().messages.s1[0]).toBe(odd)
    expect(console.warn).toHaveBeenCalledWith('[store] messages could not be packed:', expect.anything())
  })

  it('activating the active session again after its memory was evicted loads it as a first open does', async () => {
    const h = makeStore()
    h.connect()
    h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 's1', initState: 'ready', modes: { currentModeId: 'a' } }] })
    h.store.actions.setActiveSession('s1')
    h.backend.respond(h.backend.last('session.history'), { messages: [msg('A')] })
    await flush()
    const before = h.backend.requests('session.history').length
    h.store.actions.setActiveSession('s1')
    expect(h.backend.requests('session.history')).toHaveLength(before)

    h.store.actions.evictSessionMemory('s1')
    h.store.actions.setActiveSession('s1')
    expect(h.backend.requests('session.switch').at(-1)?.params).toEqual({ sessionId: 's1' })
    expect(h.backend.requests('session.history')).toHaveLength(before + 1)
    expect(h.state().sessions.initStates.s1).toEqual({ state: 'ready', error: undefined })
    expect(h.state().sessions.modes.s1).toEqual({ currentModeId: 'a' })
    h.backend.respond(h.backend.last('session.history'), { messages: [msg('A')] })
    await flush()
    expect(ids(h.state().messages.s1)).toEqual(['A'])
  })

  it('dismissTabsCorruptionBanner without a banner notifies nobody; toggleSidebar stores the flag', () => {
    const h = makeStore()
    h.store.actions.dismissTabsCorruptionBanner()
    expect(h.counter.notifications).toBe(0)
    h.store.actions.toggleSidebar()
    expect(h.storage.getItem('kova-sidebar-collapsed')).toBe('true')
    expect(makeStore({}, { 'kova-sidebar-collapsed': 'true' }).state().ui.sidebarCollapsed).toBe(true)
    expect(makeStore({}, { 'kova-sidebar-collapsed': 'yes' }).state().ui.sidebarCollapsed).toBe(false)
  })

  it('storage that throws is ignored', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied')
      },
      setItem: () => {
        throw new Error('denied')
      },
      removeItem: () => {
        throw new Error('denied')
      },
    }
    const h = makeStore({ storage: broken })
    expect(h.state().sessions.activeSessionId).toBeNull()
    h.store.actions.toggleSidebar()
    h.store.actions.resetBackendScopedState()
    expect(h.state().ui.sidebarCollapsed).toBe(true)
  })
})

describe('backend-scoped reset', () => {
  it('removes the backend keys, clears peers and state but the sidebar flag, and dispatches the event once', () => {
    const h = makeStore(
      {},
      {
        'kova-active-session-id': 's1',
        'kova-chat-tabs': '{}',
        'kova-workspace-states': '{}',
        'kova-preview-workspaces': '{}',
        'kova-sidebar-collapsed': 'true',
        'kova-theme': 'dark',
      },
    )
    const seen = vi.fn()
    window.addEventListener('kova:backend-scoped-reset', seen)
    h.backend.emit('tabs.onCorrupted', { backupPath: '/b', error: 'bad' })
    h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 's1' }] })
    h.backend.emit('relay.onDevicePaired', { id: 'phone' })
    h.store.actions.addUserMessage('s1', 'x')
    h.store.actions.resetBackendScopedState()
    window.removeEventListener('kova:backend-scoped-reset', seen)

    expect([...h.storage.map.keys()].sort()).toEqual(['kova-sidebar-collapsed', 'kova-theme'])
    expect(h.chatTabs.calls).toContain('clearAll')
    expect(h.terminals.cleared).toBe(1)
    expect(seen).toHaveBeenCalledTimes(1)
    const s = h.state()
    expect(s.sessions.activeSessionId).toBeNull()
    expect(s.ui).toEqual({ sidebarCollapsed: true, tabsCorruptionBanner: null, localSidecarError: null })
    expect(s.sessions.list).toEqual([])
    expect(s.messages).toEqual({})
    expect(s.relay.pairedDevices).toEqual([])
    expect(s.connection.status).toBe('connecting')
  })

  it('forgets the sessions the old backend deleted: the next one may use their ids', async () => {
    const h = makeStore()
    h.connect()
    h.backend.emit('session.onDeleted', { sessionId: 's1' })
    h.backend.emit('chat.onMessage', { sessionId: 's1', message: msg('late') })
    expect(h.state().messages.s1).toBeUndefined()

    h.store.actions.resetBackendScopedState()
    h.backend.emit('chat.onMessage', { sessionId: 's1', message: msg('a') })
    h.backend.emit('permissions.onRequest', { requestId: 'r', sessionId: 's1' })
    h.store.actions.mergeHistoryIntoSession('s1', [msg('a'), msg('b')])
    expect(ids(h.state().messages.s1)).toEqual(['a', 'b'])
    expect(h.state().permissions.map((p) => p.requestId)).toEqual(['r'])
  })

  it('drops every result of a connect that a reset overtook', async () => {
    const h = makeStore({}, { 'kova-active-session-id': 's1' })
    h.connect()
    const pending = [...h.backend.sent]
    h.store.actions.resetBackendScopedState()
    const before = h.state()
    const answers: Record<string, unknown> = {
      'mcp.list': [{ name: 'bad', validationIssues: [{ kind: 'missing_field', field: 'command' }] }],
      'skills.list': ['s'],
      'personas.list': ['p'],
      'feishu.status': { configured: true },
      'seedream.status': { configured: true },
      'mcp.manifests': ['m'],
      'triggers.cronList': ['c'],
      'session.history': { messages: [msg('old')], hasMore: true },
      'config.getAgentStatuses': { claude: { state: 'ready' } },
    }
    for (const r of pending) h.backend.respond(r, answers[r.channel])
    await flush()
    expect(Object.keys(answers).sort()).toEqual(pending.map((r) => r.channel).sort())
    expect(h.state()).toBe(before)
    expect(h.toasts).toEqual([])
  })

  it('a newer connect drops the answers of the older one', async () => {
    const h = makeStore()
    h.connect()
    const old = h.backend.last('skills.list')
    h.transport.set('disconnected')
    h.transport.set('connected')
    h.backend.respond(old, [{ dirName: 'stale' }])
    await flush()
    expect(h.state().skills.list).toEqual([])
    h.backend.respond(h.backend.last('skills.list'), [{ dirName: 'fresh' }])
    await flush()
    expect(h.state().skills.list).toEqual([{ dirName: 'fresh' }])
  })
})

describe('connection lifecycle', () => {
  it('sends the connect requests in order and probes the status after 2 s while still connecting', async () => {
    vi.useFakeTimers()
    const h = makeStore({}, { 'kova-active-session-id': 's1' })
    h.connect()
    expect(h.backend.sent.map((r) => r.channel)).toEqual([
      'mcp.list',
      'skills.list',
      'personas.list',
      'feishu.status',
      'seedream.status',
      'mcp.manifests',
      'triggers.cronList',
      'session.history',
      'config.getAgentStatuses',
    ])
    await vi.advanceTimersByTimeAsync(2000)
    h.backend.respond(h.backend.last('config.getStatus'), { state: 'needs_setup', error: 'no key' })
    await flush()
    expect(h.state().connection).toMatchObject({ status: 'needs_setup', error: 'no key' })
  })

  it('does not probe when the backend already reported its status', async () => {
    vi.useFakeTimers()
    const h = makeStore()
    h.connect()
    h.backend.emit('config.onStatus', { state: 'ready' })
    await vi.advanceTimersByTimeAsync(2500)
    expect(h.backend.requests('config.getStatus')).toHaveLength(0)
  })

  it('keeps busy markers and streaming over a short disconnect and clears them after 5 s', async () => {
    vi.useFakeTimers()
    const h = makeStore()
    h.connect()
    h.backend.emit('chat.onDelta', { sessionId: 's1', delta: { op: 'start_message', messageId: 'a1', timestamp: 1 } })
    h.backend.emit('chat.onTimeoutWarning', { sessionId: 's1' })
    h.transport.set('disconnected')
    expect(h.state().connection).toMatchObject({ status: 'connecting', error: 'chat.sidecarDisconnected' })
    await vi.advanceTimersByTimeAsync(4900)
    h.transport.set('connected')
    await vi.advanceTimersByTimeAsync(1000)
    expect(h.state().sessions.processingSessions.has('s1')).toBe(true)
    expect(h.state().messages.s1[0].isStreaming).toBe(true)
    expect(h.state().connection.error).toBeUndefined()

    h.transport.set('disconnected')
    await vi.advanceTimersByTimeAsync(5000)
    expect(h.state().sessions.processingSessions.size).toBe(0)
    expect(h.state().sessions.timeoutWarningSessions.size).toBe(0)
    expect(h.state().messages.s1[0].isStreaming).toBe(false)
  })

  it('a transport error clears the markers at once', () => {
    const h = makeStore()
    h.store.actions.addUserMessage('s1', 'x')
    h.transport.set('error')
    expect(h.state().connection).toMatchObject({ status: 'error', error: 'chat.connectionError' })
    expect(h.state().sessions.processingSessions.size).toBe(0)
  })

  it.each([
    ['dll_missing', true, 'chat.sidecarError.dll_missing', 1],
    ['something_new', false, 'chat.sidecarError.startup_crash', 0],
    [42, false, 'chat.sidecarError.startup_crash', 0],
    // Only a boolean true halts: the entry, which reads the same payload, opens no socket for it.
    ['spawn_failed', 'true', 'chat.sidecarError.spawn_failed', 0],
  ])('sidecar:error %s (fatal %s) shows %s', (kind, fatal, text, disconnects) => {
    const h = makeStore()
    h.connect()
    h.shellHandlers.get('sidecar:error')!({ kind, fatal, exit_code: null })
    expect(h.state().connection).toMatchObject({ status: 'error', error: text })
    expect(h.transport.disconnects).toBe(disconnects)
    expect(h.transport.halts).toBe(disconnects)
  })

  it('a fatal local sidecar error while a remote backend is in use leaves that connection working, and tells where local things show', async () => {
    vi.useFakeTimers()
    // The real transport: its announced state is the one the remote manager publishes through.
    const transport = new LocalTransport(1, {
      createSocket: () => {
        throw new Error('no local socket in remote mode')
      },
    })
    const h = makeStore({ transport })
    try {
      setTransportMode('remote')
      transport.publishExternalState('connecting')
      h.backend.attach()
      transport.publishExternalState('connected')
      h.backend.emit('config.onStatus', { state: 'ready' })
      h.backend.emit('chat.onDelta', { sessionId: 's1', delta: { op: 'start_message', messageId: 'a1', timestamp: 1 } })
      h.shellHandlers.get('sidecar:error')!({ kind: 'startup_crash', fatal: true, exit_code: 3 })
      expect(transport.getState()).toBe('connected')
      expect(h.state().connection).toMatchObject({ status: 'ready', error: undefined })
      await vi.advanceTimersByTimeAsync(6000)
      expect(h.state().sessions.processingSessions.has('s1')).toBe(true)
      expect(h.state().messages.s1[0].isStreaming).toBe(true)
      expect(h.state().ui.localSidecarError).toBe('chat.sidecarError.startup_crash')
      expect(h.toasts).toContainEqual(expect.objectContaining({ kind: 'error', title: 'chat.localSidecarError {"error":"chat.sidecarError.startup_crash"}' }))
      // A switch to another backend keeps it; back on the local sidecar it stays down and says why.
      h.store.actions.resetBackendScopedState()
      expect(h.state().ui.localSidecarError).toBe('chat.sidecarError.startup_crash')
      setTransportMode('local')
      transport.connect(true)
      expect(transport.getState()).toBe('disconnected')
      expect(h.state().connection).toMatchObject({ status: 'error', error: 'chat.sidecarError.startup_crash' })
    } finally {
      setTransportMode('local')
    }
  })

  it('shows the MCP validation toast once per backend and opens the integrations tab from it', async () => {
    const h = makeStore()
    h.backend.answer('mcp.list', () => [
      { name: 'a', validationIssues: [{ kind: 'missing_field', field: 'command' }] },
      { name: 'b', validationIssues: [] },
      { name: 'c', validationIssues: [{ kind: 'invalid_transport', value: 'ws' }] },
    ])
    h.connect()
    await flush()
    h.transport.set('disconnected')
    h.transport.set('connected')
    await flush()
    h.backend.emit('mcp.onServers', { servers: [{ name: 'd', validationIssues: [{ kind: 'x' }] }] })
    expect(h.toasts).toHaveLength(1)
    expect(h.toasts[0].title).toBe('integrations.mcp.validation.toastTitle {"count":2,"names":"a, c"}')
    expect(h.toasts[0].options?.duration).toBe(12000)
    ;(h.toasts[0].options?.action as { onClick: () => void }).onClick()
    expect(h.opened).toEqual(['integrations'])

    h.store.actions.resetBackendScopedState()
    h.transport.set('disconnected')
    h.transport.set('connected')
    await flush()
    expect(h.toasts).toHaveLength(2)
  })
})

describe('events', () => {
  it('complete with hasMore keeps the session busy; without it the session is free', () => {
    const h = makeStore()
    h.store.actions.setActiveSession('other')
    const delta = (d: Record<string, unknown>) => h.backend.emit('chat.onDelta', { sessionId: 's1', delta: { messageId: 'a', ...d } })
    delta({ op: 'start_message', timestamp: 1 })
    expect(h.state().sessions.unreadSessions.has('s1')).toBe(true)
    delta({ op: 'complete', hasMore: true })
    expect(h.state().sessions.processingSessions.has('s1')).toBe(true)
    delta({ op: 'complete' })
    expect(h.state().sessions.processingSessions.has('s1')).toBe(false)
    // A delta for an unknown message still marks the session busy.
    delta({ op: 'append_text', messageId: 'nope', text: 'x' })
    expect(h.state().sessions.processingSessions.has('s1')).toBe(true)
  })

  // A stream brings many fragments a frame: the list draws once a frame, not once a fragment, while
  // the state itself is current at once and busy changes are heard at once.
  it('fragments of a stream change the state at once and reach the listeners once a frame', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] })
    const h = makeStore({}, { 'kova-active-session-id': 's1' })
    const delta = (d: Record<string, unknown>) => h.backend.emit('chat.onDelta', { sessionId: 's1', delta: { messageId: 'a', ...d } })
    const start = h.counter.notifications
    delta({ op: 'start_message', timestamp: 1 })
    expect(h.state().sessions.processingSessions.has('s1')).toBe(true)
    // Turning busy waits for the frame too.
    expect(h.counter.notifications).toBe(start)
    vi.advanceTimersToNextFrame()
    const told = h.counter.notifications
    expect(told).toBe(start + 1)
    for (let i = 0; i < 10; i++) delta({ op: 'append_text', text: `${i} ` })
    expect(h.state().messages.s1[0].content).toEqual([{ type: 'text', text: '0 1 2 3 4 5 6 7 8 9 ' }])
    expect(h.counter.notifications).toBe(told)
    vi.advanceTimersToNextFrame()
    expect(h.counter.notifications).toBe(told + 1)
    vi.advanceTimersByTime(1000)
    expect(h.counter.notifications).toBe(told + 1)

    // Without frames (a hidden page) the listeners still hear of it.
    delta({ op: 'append_text', text: 'more' })
    vi.advanceTimersByTime(FRAME_FALLBACK_MS)
    expect(h.counter.notifications).toBe(told + 2)

    // The end of the answer comes with the frame as well; another change tells the listeners at
    // once, with the fragments before it.
    delta({ op: 'append_text', text: '!' })
    delta({ op: 'complete' })
    expect(h.counter.notifications).toBe(told + 2)
    expect(h.state().sessions.processingSessions.has('s1')).toBe(false)
    expect(h.state().messages.s1[0]).toMatchObject({ isStreaming: false, content: [{ type: 'text', text: '0 1 2 3 4 5 6 7 8 9 more!' }] })
    h.backend.emit('chat.onMessage', { sessionId: 's1', message: msg('b') })
    expect(h.counter.notifications).toBe(told + 3)
    vi.advanceTimersByTime(1000)
    expect(h.counter.notifications).toBe(told + 3)
  })

  // Events still on their way when a session is deleted must not bring its state back.
  it.each([
    [
      'a streamed answer',
      (h: ReturnType<typeof makeStore>) => {
        h.backend.emit('chat.onDelta', { sessionId: 's1', delta: { op: 'start_message', messageId: 'late', timestamp: 2 } })
        h.backend.emit('chat.onDelta', { sessionId: 's1', delta: { op: 'append_text', messageId: 'late', text: 'x' } })
      },
    ],
    ['a whole message', (h: ReturnType<typeof makeStore>) => h.backend.emit('chat.onMessage', { sessionId: 's1', message: msg('late') })],
    [
      'an answer in flight',
      (h: ReturnType<typeof makeStore>) =>
        h.backend.emit('chat.onInflightState', { inflight: [{ sessionId: 's1', message: msg('late', { isStreaming: true }) }] }),
    ],
    [
      'a history page',
      async (h: ReturnType<typeof makeStore>) => {
        const request = h.backend.requests('session.history').findLast((r) => r.params?.sessionId === 's1')!
        h.backend.respond(request, { messages: [msg('late')], hasMore: true })
        await flush()
      },
    ],
    ['a permission request', (h: ReturnType<typeof makeStore>) => h.backend.emit('permissions.onRequest', { requestId: 'late', sessionId: 's1' })],
    [
      'usage, a timeout warning and modes',
      (h: ReturnType<typeof makeStore>) => {
        h.backend.emit('chat.onUsageUpdate', { sessionId: 's1', used: 1, size: 2 })
        h.backend.emit('chat.onTimeoutWarning', { sessionId: 's1' })
        h.backend.emit('modes.onModesAvailable', { sessionId: 's1', modes: { currentModeId: 'a' } })
      },
    ],
  ])('%s arriving after session.onDeleted is dropped; other and listed sessions keep theirs', async (_name, late) => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] })
    const h = makeStore()
    h.connect()
    h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 's1' }, { sessionId: 's2' }] })
    h.store.actions.setActiveSession('s2')
    h.store.actions.setActiveSession('s1')
    h.backend.emit('chat.onDelta', { sessionId: 's1', delta: { op: 'start_message', messageId: 'a', timestamp: 1 } })
    h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 's2' }] })
    h.backend.emit('session.onDeleted', { sessionId: 's1' })
    await late(h)
    vi.advanceTimersToNextFrame()
    const s = h.state()
    expect(s.messages.s1).toBeUndefined()
    expect(s.hasMoreHistory.s1).toBeUndefined()
    expect([s.sessions.processingSessions, s.sessions.unreadSessions, s.sessions.timeoutWarningSessions].some((set) => set.has('s1'))).toBe(false)
    expect([s.sessions.usage.s1, s.sessions.modes.s1]).toEqual([undefined, undefined])
    expect(s.permissions.filter((p) => p.sessionId === 's1')).toEqual([])

    h.backend.emit('chat.onMessage', { sessionId: 's2', message: msg('b') })
    expect(ids(h.state().messages.s2)).toEqual(['b'])
    // Listed again, the session takes its events as before.
    h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 's1' }, { sessionId: 's2' }] })
    h.backend.emit('chat.onMessage', { sessionId: 's1', message: msg('c') })
    expect(ids(h.state().messages.s1)).toEqual(['c'])
  })

  it('chat.onMessageComplete clears streaming but leaves the session busy', () => {
    const h = makeStore()
    h.backend.emit('chat.onDelta', { sessionId: 's1', delta: { op: 'start_message', messageId: 'a', timestamp: 1 } })
    h.backend.emit('chat.onTimeoutWarning', { sessionId: 's1' })
    h.backend.emit('chat.onMessageComplete', { sessionId: 's1', messageId: 'a' })
    expect(h.state().messages.s1[0].isStreaming).toBe(false)
    expect(h.state().sessions.processingSessions.has('s1')).toBe(true)
    expect(h.state().sessions.timeoutWarningSessions.has('s1')).toBe(false)
  })

  it('a permission request with a known requestId replaces the old entry in place', () => {
    const h = makeStore()
    h.backend.emit('permissions.onRequest', { requestId: 'r1', sessionId: 's', title: 'old' })
    h.backend.emit('permissions.onRequest', { requestId: 'r2', sessionId: 's' })
    h.backend.emit('permissions.onRequest', { requestId: 'r1', sessionId: 's', title: 'new' })
    expect(h.state().permissions).toEqual([
      { requestId: 'r1', sessionId: 's', title: 'new' },
      { requestId: 'r2', sessionId: 's' },
    ])
    h.backend.emit('permissions.onDismissed', { requestId: 'r1' })
    expect(h.state().permissions.map((p) => p.requestId)).toEqual(['r2'])
  })

  it('session list entries set modes, options and init state; a missing configOptions key keeps them', () => {
    const h = makeStore()
    h.backend.emit('session.onListUpdated', {
      sessions: [{ sessionId: 's1', configOptions: [{ id: 'o', type: 'toggle' }], initState: 'failed', initError: 'e', lastUsage: { used: 1, size: 9 } }],
    })
    h.backend.emit('chat.onUsageUpdate', { sessionId: 's1', used: 5, size: 9 })
    h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 's1', lastUsage: { used: 2, size: 9 } }] })
    let s = h.state().sessions
    expect(s.configOptions.s1).toEqual([{ id: 'o', type: 'toggle' }])
    expect(s.initStates.s1).toEqual({ state: 'failed', error: 'e' })
    expect(s.usage.s1).toEqual({ used: 5, size: 9 })
    expect(s.currentUsage).toEqual({ used: 5, size: 9 })
    h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 's1', configOptions: null }] })
    s = h.state().sessions
    expect(s.configOptions.s1).toBeUndefined()
  })

  it.each([
    ['the third of three local tabs with two other tabs', ['a', 'b', 'c'], ['x', 'y'], 'y'],
    ['the first tab with a list of two', ['c', 'a'], ['x', 'y'], 'x'],
    ['an empty list', ['a', 'c'], [], ''],
  ])('tabs.onTabsUpdated removing the active session: %s', (_name, local, incoming, expected) => {
    const h = makeStore()
    h.backend.emit('session.onListUpdated', {
      sessions: [
        { sessionId: 'c', cwd: '/w' },
        { sessionId: 'a', cwd: '/w' },
      ],
    })
    h.store.actions.setActiveSession('c')
    h.chatTabs.tabs.set('/w', [...local])
    h.backend.emit('tabs.onTabsUpdated', { cwd: '/w', tabs: incoming.map((sessionId) => ({ sessionId, status: 'loading' })) })
    expect(h.state().sessions.activeSessionId).toBe(expected)
    expect(h.chatTabs.tabIdsOf('/w')).toEqual(incoming)
    expect([...h.state().sessions.loadingSessions]).toEqual(incoming)
  })

  it('keeps pending tabs when the backend list omits them', () => {
    const h = makeStore()
    h.chatTabs.tabs.set('/w', ['pending-1', 'a'])
    h.backend.emit('tabs.onTabsUpdated', { cwd: '/w', tabs: [] })
    expect(h.chatTabs.tabIdsOf('/w')).toEqual(['pending-1'])
  })

  it.each([
    [{ hasPat: false, hasCredsFile: true }, 'settings.aiProvider.qoderAuthBrowserExpired'],
    [{ hasPat: false, hasCredsFile: false }, 'settings.aiProvider.qoderAuthNotConfigured'],
    [{ hasPat: true, hasCredsFile: false, attemptedAuthInjection: true }, 'settings.aiProvider.qoderAuthTokenRejected'],
    [{ hasPat: true, hasCredsFile: true }, 'sign in please'],
    [undefined, 'sign in please'],
  ])('qoder login required with %j shows %s', (authContext, text) => {
    const h = makeStore()
    h.backend.emit('config.onLoginRequired', { agent: 'qoder', message: 'sign in please', authContext })
    expect(h.state().agentStatuses.qoder).toMatchObject({ statusMessage: text, loginRequired: { message: 'sign in please' } })
    h.backend.emit('config.onLoginSuccess', { agent: 'qoder' })
    expect(h.state().agentStatuses.qoder.loginRequired).toBeUndefined()
  })

  it('mode and model changes before their records change nothing', () => {
    const h = makeStore()
    h.backend.emit('modes.onModeChanged', { sessionId: 's1', modeId: 'plan' })
    h.backend.emit('modes.onModelChanged', { sessionId: 's1', modelId: 'big' })
    expect(h.counter.notifications).toBe(0)
    h.backend.emit('modes.onModesAvailable', { sessionId: 's1', modes: { currentModeId: 'a', available: [] } })
    h.backend.emit('modes.onModeChanged', { sessionId: 's1', modeId: 'plan' })
    expect(h.state().sessions.modes.s1).toEqual({ currentModeId: 'plan', available: [] })
  })

  it('config.onError clears the markers and settles the last streaming assistant message', () => {
    const h = makeStore()
    h.backend.emit('chat.onDelta', { sessionId: 's1', delta: { op: 'start_message', messageId: 'a', timestamp: 1 } })
    h.backend.emit('config.onError', { message: 'agent crashed', agent: 'claude' })
    expect(h.state().agentStatuses.claude).toMatchObject({ status: 'error', error: 'agent crashed' })
    expect(h.state().connection.status).toBe('connecting')
    expect(h.state().sessions.processingSessions.size).toBe(0)
    expect(h.state().messages.s1[0].isStreaming).toBe(false)
  })

  it('a throwing handler leaves the state as it was', () => {
    const h = makeStore()
    const before = h.state()
    h.backend.emit('chat.onInflightState', { inflight: 'nonsense' })
    h.backend.emit('team.onUpdated', null)
    h.backend.emit('chat.onDelta', null)
    expect(h.state()).toBe(before)
  })
})
