import { describe, expect, it } from 'vitest'
import { channelStatusOf, higherSessionStatus, sessionStatusOf, SESSION_STATUS_ORDER, type SessionStatusInputs } from './sessionStatus'

function inputs(over: Partial<SessionStatusInputs> = {}): SessionStatusInputs {
  return {
    permissions: [],
    processingSessions: new Set(),
    loadingSessions: new Set(),
    unreadSessions: new Set(),
    workspaces: {},
    ...over,
  }
}

describe('session status', () => {
  it.each<[string, Partial<SessionStatusInputs>, string]>([
    ['nothing known', {}, 'idle'],
    ['open as a tab', { workspaces: { '/w': ['s'] } }, 'open'],
    ['unread and open', { workspaces: { '/w': ['s'] }, unreadSessions: new Set(['s']) }, 'unread'],
    ['unread but its tab closed', { workspaces: { '/w': [] }, unreadSessions: new Set(['s']) }, 'idle'],
    ['loading', { loadingSessions: new Set(['s']), workspaces: { '/w': ['s'] } }, 'loading'],
    ['thinking over loading', { loadingSessions: new Set(['s']), processingSessions: new Set(['s']) }, 'thinking'],
    ['approval over thinking', { processingSessions: new Set(['s']), permissions: [{ sessionId: 's' }] }, 'needs_approval'],
    ['another session waiting', { permissions: [{ sessionId: 'x' }], workspaces: { '/a': ['x'], '/b': ['s'] } }, 'open'],
  ])('%s', (_name, over, expected) => {
    expect(sessionStatusOf(inputs(over), 's')).toBe(expected)
  })

  it('is idle for no id', () => {
    expect(sessionStatusOf(inputs({ permissions: [{ sessionId: '' }] }), null)).toBe('idle')
    expect(sessionStatusOf(inputs(), '')).toBe('idle')
  })

  it('orders statuses and keeps the first of equals', () => {
    expect(SESSION_STATUS_ORDER).toEqual(['idle', 'open', 'unread', 'loading', 'thinking', 'needs_approval'])
    for (let i = 0; i < SESSION_STATUS_ORDER.length; i++) {
      for (let j = 0; j < SESSION_STATUS_ORDER.length; j++) {
        expect(higherSessionStatus(SESSION_STATUS_ORDER[i], SESSION_STATUS_ORDER[j])).toBe(SESSION_STATUS_ORDER[Math.max(i, j)])
      }
    }
  })

  it.each<[string, Array<{ sessionId?: unknown; removedAt?: unknown }>, string]>([
    ['no members', [], 'idle'],
    ['thinking and approval', [{ sessionId: 'a' }, { sessionId: 'b' }], 'needs_approval'],
    ['removed member ignored', [{ sessionId: 'a' }, { sessionId: 'b', removedAt: 5 }], 'thinking'],
    ['member without session', [{ sessionId: 7 }, { sessionId: 'c' }], 'open'],
  ])('channel: %s', (_name, members, expected) => {
    const i = inputs({ processingSessions: new Set(['a']), permissions: [{ sessionId: 'b' }], workspaces: { '/w': ['c'] } })
    expect(channelStatusOf(i, members)).toBe(expected)
  })
})
