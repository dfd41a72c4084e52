import { describe, expect, it } from 'vitest'
import { reduceUpdater, type UpdaterAction, type UpdaterSnapshot } from './updaterState'

const idle: UpdaterSnapshot = { state: 'idle' }
const checking: UpdaterSnapshot = { state: 'checking', requestId: 'c1', channel: 'stable', source: 'manual' }
const available: UpdaterSnapshot = {
  state: 'available',
  requestId: 'c1',
  channel: 'stable',
  version: '1.0.5',
  checkedAt: 't',
  source: 'manual',
}
const refreshing: UpdaterSnapshot = { ...available, refreshing: { requestId: 'c2', channel: 'stable', source: 'about-auto' } }
const ids = { installRequestId: 'd1', channel: 'stable' as const, version: '1.0.5' }
const downloading: UpdaterSnapshot = { state: 'downloading', ...ids, received: 0, total: null }
const downloaded: UpdaterSnapshot = { state: 'downloaded', ...ids }
const installing: UpdaterSnapshot = { state: 'installing', ...ids }
const ready: UpdaterSnapshot = { state: 'ready', ...ids }
const checkError: UpdaterSnapshot = { state: 'error', message: 'x', requestId: 'c1', channel: 'stable', source: 'manual' }

const cand = (over: Partial<{ requestId: string; source: string; channel: string; version: string }> = {}) =>
  ({ type: 'available', candidate: { requestId: 'c1', channel: 'stable', version: '1.0.6', checkedAt: 't2', source: 'manual', ...over } }) as UpdaterAction

describe('reduceUpdater', () => {
  const SAME = 'same'
  const cases: [string, UpdaterSnapshot, UpdaterAction, UpdaterSnapshot | typeof SAME][] = [
    ['check from idle', idle, { type: 'check-started', requestId: 'c1', channel: 'stable', source: 'manual' }, checking],
    ['check from error', checkError, { type: 'check-started', requestId: 'c1', channel: 'stable', source: 'manual' }, checking],
    ['re-check keeps the candidate', available, { type: 'check-started', requestId: 'c2', channel: 'stable', source: 'about-auto' }, refreshing],
    ['background check-started ignored', idle, { type: 'check-started', requestId: 'b', channel: 'stable', source: 'background' }, SAME],
    ['check while downloading ignored', downloading, { type: 'check-started', requestId: 'c3', channel: 'stable', source: 'manual' }, SAME],
    ['check match', checking, cand(), { state: 'available', requestId: 'c1', channel: 'stable', version: '1.0.6', checkedAt: 't2', source: 'manual' }],
    ['older check dropped', checking, cand({ requestId: 'old' }), SAME],
    ['other channel dropped', checking, cand({ channel: 'beta' }), SAME],
    [
      'refresh match replaces',
      refreshing,
      cand({ requestId: 'c2', source: 'about-auto' }),
      { state: 'available', requestId: 'c2', channel: 'stable', version: '1.0.6', checkedAt: 't2', source: 'about-auto' },
    ],
    [
      'background while idle',
      idle,
      cand({ source: 'background' }),
      { state: 'available', requestId: 'c1', channel: 'stable', version: '1.0.6', checkedAt: 't2', source: 'background' },
    ],
    ['background while checking', checking, cand({ source: 'background' }), SAME],
    ['background while downloading', downloading, cand({ source: 'background' }), SAME],
    [
      'install-fresh while downloading',
      downloading,
      cand({ source: 'install-fresh', requestId: 'f' }),
      { state: 'available', requestId: 'f', channel: 'stable', version: '1.0.6', checkedAt: 't2', source: 'install-fresh' },
    ],
    ['install-fresh of another channel', downloading, cand({ source: 'install-fresh', channel: 'beta' }), SAME],
    ['none on refresh', refreshing, { type: 'none', requestId: 'c2', channel: 'stable', source: 'about-auto' }, idle],
    ['none on check', checking, { type: 'none', requestId: 'c1', channel: 'stable', source: 'manual' }, idle],
    ['none of another request', checking, { type: 'none', requestId: 'zz', channel: 'stable', source: 'manual' }, SAME],
    ['background none', checking, { type: 'none', requestId: 'c1', channel: 'stable', source: 'background' }, SAME],
    ['download starts', available, { type: 'download-started', ...ids }, downloading],
    ['no download while refreshing', refreshing, { type: 'download-started', ...ids }, SAME],
    ['no download of another version', available, { type: 'download-started', ...ids, version: '1.0.9' }, SAME],
    ['progress', downloading, { type: 'progress', ...ids, received: 50, total: 100 }, { ...downloading, received: 50, total: 100 }],
    ['progress of another id', downloading, { type: 'progress', ...ids, installRequestId: 'x', received: 50, total: 100 }, SAME],
    ['progress while installing', installing, { type: 'progress', ...ids, received: 50, total: 100 }, SAME],
    ['downloaded', downloading, { type: 'downloaded', ...ids }, downloaded],
    ['downloaded twice', downloaded, { type: 'downloaded', ...ids }, SAME],
    ['installing from downloaded', downloaded, { type: 'installing', ...ids }, installing],
    ['ready from downloading', downloading, { type: 'ready', ...ids }, ready],
    ['ready of another version', installing, { type: 'ready', ...ids, version: '2' }, SAME],
    ['ready is final', ready, { type: 'check-started', requestId: 'c9', channel: 'stable', source: 'manual' }, SAME],
    ['ready ignores errors', ready, { type: 'error', message: 'm', ...ids }, SAME],
    ['install error', installing, { type: 'error', message: 'boom', ...ids }, { state: 'error', message: 'boom', ...ids }],
    ['install error without version', installing, { type: 'error', message: 'boom', installRequestId: 'd1', channel: 'stable' }, SAME],
    ['install error of another id', downloading, { type: 'error', message: 'boom', ...ids, installRequestId: 'q' }, SAME],
    ['check error', checking, { type: 'error', message: 'bad', requestId: 'c1', channel: 'stable', source: 'manual' }, { ...checkError, message: 'bad' }],
    [
      'check error on refresh',
      refreshing,
      { type: 'error', message: 'bad', requestId: 'c2', channel: 'stable', source: 'about-auto' },
      { state: 'error', message: 'bad', requestId: 'c2', channel: 'stable', source: 'about-auto' },
    ],
    ['background error', checking, { type: 'error', message: 'bad', requestId: 'c1', channel: 'stable', source: 'background' }, SAME],
    ['error without ids', checking, { type: 'error', message: 'bad' }, SAME],
  ]
  it.each(cases)('%s', (_name, from, action, to) => {
    const next = reduceUpdater(from, action)
    if (to === SAME) expect(next).toBe(from)
    else expect(next).toEqual(to)
  })
})
