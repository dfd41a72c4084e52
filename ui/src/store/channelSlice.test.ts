import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flush, makeStore } from '../testing/fakeBackend'

const userMsg = (messageId: string, createdAt = messageId) => ({ messageId, fromSessionId: null, toSessionId: 'lead', createdAt })
const agentMsg = (messageId: string, createdAt = messageId) => ({ messageId, fromSessionId: 'a', toSessionId: 'b', createdAt })
const live = (h: ReturnType<typeof makeStore>, message: object) => h.backend.emit('team.onMessage', { channelId: 'c7', message })
const view = (h: ReturnType<typeof makeStore>, mentions: boolean) => h.store.selectChannelMessages('c7', mentions)?.map((m) => m.messageId)

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

describe('channel history and live messages', () => {
  it('buffers live messages during the first page and merges them after it without doubles', async () => {
    const h = makeStore()
    h.connect()
    live(h, userMsg('m0')) // before any load: not kept, the page brings it
    const loading = h.store.actions.loadChannelHistory('c7', false)
    expect(h.store.selectChannelLoadingInitialHistory('c7', false)).toBe(true)
    const request = h.backend.last('team.history')
    expect(request.params).toEqual({ channelId: 'c7', limit: 50, mentionsOnly: false })
    live(h, agentMsg('m2')) // also in the page
    live(h, agentMsg('m3'))
    live(h, agentMsg('m3'))
    h.backend.respond(request, { messages: [userMsg('m0'), agentMsg('m1'), agentMsg('m2')], hasMore: true })
    await loading
    expect(view(h, false)).toEqual(['m0', 'm1', 'm2', 'm3'])
    expect(h.state().channels.pendingMessages).toEqual({})
    expect(h.store.selectChannelHasMoreHistory('c7', false)).toBe(true)
    expect(h.store.selectChannelLoadingInitialHistory('c7', false)).toBe(false)

    live(h, agentMsg('m4'))
    live(h, agentMsg('m4'))
    expect(view(h, false)).toEqual(['m0', 'm1', 'm2', 'm3', 'm4'])
  })

  it('a message between agents goes to the full view only; one with the user to both', async () => {
    const h = makeStore()
    h.backend.answer('team.history', () => ({ messages: [], hasMore: false }))
    h.connect()
    await Promise.all([h.store.actions.loadChannelHistory('c7', false), h.store.actions.loadChannelHistory('c7', true)])
    live(h, agentMsg('x'))
    live(h, userMsg('y'))
    live(h, { messageId: 'z', fromSessionId: 'lead', toSessionId: null })
    expect(view(h, false)).toEqual(['x', 'y', 'z'])
    expect(view(h, true)).toEqual(['y', 'z'])
  })

  it('a second load of a loaded view sends nothing; a failed first page is retried', async () => {
    const h = makeStore()
    h.connect()
    const first = h.store.actions.loadChannelHistory('c7', true)
    void h.store.actions.loadChannelHistory('c7', true)
    expect(h.backend.requests('team.history')).toHaveLength(1)
    live(h, userMsg('lost'))
    h.backend.fail(h.backend.last('team.history'), 'no such channel')
    await first
    expect(h.store.selectChannelHistoryError('c7', true)).toBe('no such channel')
    expect(h.store.selectChannelMessages('c7', true)).toBeUndefined()
    expect(h.state().channels.pendingMessages).toEqual({})

    const second = h.store.actions.loadChannelHistory('c7', true)
    expect(h.store.selectChannelHistoryError('c7', true)).toBeUndefined()
    h.backend.respond(h.backend.last('team.history'), { messages: [userMsg('a')], hasMore: false })
    await second
    await h.store.actions.loadChannelHistory('c7', true)
    expect(h.backend.requests('team.history')).toHaveLength(2)
  })

  it('older pages go before the loaded ones, deduplicated, and stop when hasMore is false', async () => {
    const h = makeStore()
    h.connect()
    await h.store.actions.loadOlderChannelHistory('c7', false) // not loaded: nothing
    expect(h.backend.requests('team.history')).toHaveLength(0)
    const first = h.store.actions.loadChannelHistory('c7', false)
    h.backend.respond(h.backend.last('team.history'), { messages: [agentMsg('m5', 't5'), agentMsg('m6', 't6')], hasMore: true })
    await first
    const older = h.store.actions.loadOlderChannelHistory('c7', false)
    void h.store.actions.loadOlderChannelHistory('c7', false)
    expect(h.backend.requests('team.history')).toHaveLength(2)
    expect(h.backend.last('team.history').params).toEqual({ channelId: 'c7', before: 't5', limit: 50, mentionsOnly: false })
    live(h, agentMsg('m7')) // during an older page: straight into the view
    h.backend.respond(h.backend.last('team.history'), { messages: [agentMsg('m4', 't4'), agentMsg('m5', 't5')], hasMore: false })
    await older
    expect(view(h, false)).toEqual(['m4', 'm5', 'm6', 'm7'])
    await h.store.actions.loadOlderChannelHistory('c7', false)
    expect(h.backend.requests('team.history')).toHaveLength(2)
  })

  it('a failed older page only clears its marker', async () => {
    const h = makeStore()
    h.connect()
    const first = h.store.actions.loadChannelHistory('c7', false)
    h.backend.respond(h.backend.last('team.history'), { messages: [agentMsg('m1')], hasMore: true })
    await first
    const older = h.store.actions.loadOlderChannelHistory('c7', false)
    h.backend.fail(h.backend.last('team.history'), 'gone')
    await older
    expect(h.store.selectChannelLoadingOlderHistory('c7', false)).toBe(false)
    expect(h.store.selectChannelHistoryError('c7', false)).toBeUndefined()
    expect(h.store.selectChannelHasMoreHistory('c7', false)).toBe(true)
  })
})

describe('channel entries', () => {
  it('selectors answer shared empty constants for unknown or empty channel ids', () => {
    const h = makeStore()
    expect(h.store.selectChannelMembers('nope')).toBe(h.store.selectChannelMembers('other'))
    expect(h.store.selectChannelMembers('')).toEqual([])
    expect(h.store.selectChannelTasks(null)).toBe(h.store.selectChannelTasks('x'))
    expect(h.store.selectMemberStatuses(undefined)).toBe(h.store.selectMemberStatuses('x'))
    expect(h.store.selectChannelEntry('x')).toBeNull()
    expect(h.store.selectChannel('x')).toBeNull()
    expect(h.store.selectChannelHasMoreHistory('', true)).toBe(false)
  })

  it('snapshot, members, tasks and statuses follow the events and skip no-op updates', () => {
    const h = makeStore()
    const emit = (channel: string, data: unknown) => h.backend.emit(channel, data)
    emit('team.onSnapshot', {
      channelId: 'c7',
      channel: { channelId: 'c7', name: 'Team' },
      members: [{ slotId: 's1', sessionId: 'A' }],
      closedMembers: [{ slotId: 's2', sessionId: 'B' }],
      tasks: [{ taskId: 't1', title: 'one' }],
      memberStatuses: { A: 'idle' },
      memberInitStates: { A: { state: 'failed', error: '', errorReason: 'lost_context' } },
    })
    expect(h.state().sessions.initStates.A).toEqual({ state: 'failed', errorReason: 'lost_context' })
    emit('team.onMemberAdded', { channelId: 'c7', member: { slotId: 's2', sessionId: 'B2' } })
    expect(h.store.selectChannelMembers('c7').map((m) => m.sessionId)).toEqual(['A', 'B2'])
    expect(h.store.selectChannelClosedMembers('c7')).toEqual([])
    emit('team.onTaskUpdated', { channelId: 'c7', task: { taskId: 't1', title: 'renamed' } })
    emit('team.onTaskUpdated', { channelId: 'c7', task: { taskId: 't2' } })
    expect(h.store.selectChannelTasks('c7')).toEqual([{ taskId: 't1', title: 'renamed' }, { taskId: 't2' }])
    emit('team.onUpdated', { channelId: 'c7', name: 'Renamed' })
    expect(h.store.selectChannel('c7')).toEqual({ channelId: 'c7', name: 'Renamed' })

    const count = h.counter.notifications
    emit('team.onMemberRemoved', { channelId: 'c7', slotId: 'unknown' })
    emit('team.onMemberStatus', { channelId: 'c7', sessionId: 'A', status: 'idle' })
    emit('team.onMemberInitState', { sessionId: 'A', init: { state: 'failed', errorReason: 'lost_context' } })
    expect(h.counter.notifications).toBe(count)

    emit('team.onMemberStatus', { channelId: 'c7', sessionId: 'A', status: 'working' })
    emit('team.onMemberRemoved', { channelId: 'c7', slotId: 's1' })
    expect(h.store.selectChannelMembers('c7').map((m) => m.slotId)).toEqual(['s2'])
    expect(h.store.selectMemberStatuses('c7')).toEqual({})
  })

  it('an event for a never-seen channel creates its entry; an empty snapshot uses the shared lists', () => {
    const h = makeStore()
    h.backend.emit('team.onMemberStatus', { channelId: 'new', sessionId: 'A', status: 'busy' })
    expect(h.store.selectChannelEntry('new')).toMatchObject({ channel: null, members: [], memberStatuses: { A: 'busy' } })
    h.backend.emit('team.onSnapshot', { channelId: 'new' })
    expect(h.store.selectChannelClosedMembers('new')).toBe(h.store.selectChannelClosedMembers('unknown'))
  })

  it('a backend-scoped reset empties the slice', async () => {
    const h = makeStore()
    h.backend.emit('team.onSnapshot', { channelId: 'c7', members: [{ slotId: 's', sessionId: 'A' }] })
    h.store.actions.resetBackendScopedState()
    await flush()
    expect(h.store.selectChannelEntry('c7')).toBeNull()
  })
})
