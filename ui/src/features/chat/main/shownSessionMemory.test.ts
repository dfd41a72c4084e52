import { beforeEach, describe, expect, it, vi } from 'vitest'
import { makeStore } from '../../../testing/fakeBackend'
import { forgetShownSession, rememberShownSession } from './shownSessionMemory'

const KEY = 'kova-active-session-id'

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

// The next start: a new store over the same storage, and the backend's list of sessions.
function nextStart(stored: string | null) {
  const h = makeStore({}, stored === null ? {} : { [KEY]: stored })
  h.connect()
  h.backend.emit('session.onListUpdated', { sessions: [{ sessionId: 's1' }, { sessionId: 's2' }] })
  return h.state().sessions.activeSessionId
}

describe('a chat pane that failed', () => {
  it.each([
    ['a chat', 'chat', ''],
    ['a team channel', 'channel', ''],
    ['the welcome view (no session shown)', 'welcome', 's1'],
    ['an agent choice', 'agent-selection', 's1'],
  ] as const)('while it showed %s, the next start opens %j', (_name, area, opened) => {
    const h = makeStore({}, { [KEY]: 's1' })
    forgetShownSession(h.store.actions, area, 's1')
    expect(nextStart(h.storage.getItem(KEY))).toBe(opened)
  })

  it('reloading the pane, or picking the session again, stores it again', () => {
    const h = makeStore({}, { [KEY]: 's1' })
    forgetShownSession(h.store.actions, 'chat', 's1')
    rememberShownSession(h.store.actions, 's1')
    expect(nextStart(h.storage.getItem(KEY))).toBe('s1')

    const again = makeStore({}, { [KEY]: '' })
    again.connect()
    again.store.actions.setActiveSession('s2')
    expect(nextStart(again.storage.getItem(KEY))).toBe('s2')
  })
})
