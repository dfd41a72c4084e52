import { describe, expect, it, vi } from 'vitest'
import {
  createUpdaterStore,
  downloadPercent,
  formatBytes,
  normalizeUpdateProgress,
  parseUpdateCandidate,
  reduceUpdater,
  type UpdaterAction,
  type UpdaterDeps,
  type UpdaterSnapshot,
} from './updaterStore'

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

describe('figures', () => {
  it.each([
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [52_428_800, '50 MB'],
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [1024, '1.0 KB'],
    [10 * 1024, '10 KB'],
    [2 ** 40, '1024 GB'],
    [1.25 * 1024 ** 3, '1.3 GB'],
  ])('formatBytes(%s) = %s', (n, text) => expect(formatBytes(n)).toBe(text))

  it.each([
    [0, 100, 0],
    [50, 100, 50],
    [1, 200, 1],
    [1, 3, 33],
    [2, 3, 67],
    [150, 100, 100],
    [5, null, null],
    [5, 0, null],
  ])('percent of %s / %s is %s', (received, total, percent) => {
    const p = normalizeUpdateProgress(received, total)
    expect(downloadPercent({ state: 'downloading', ...ids, ...p })).toBe(percent)
  })

  it('rounds halves up and reports nothing outside a download', () => {
    expect(downloadPercent({ state: 'downloading', ...ids, received: 1, total: 8 })).toBe(13) // 12.5
    expect(downloadPercent(available)).toBeNull()
    expect(normalizeUpdateProgress(Number.NaN, Number.POSITIVE_INFINITY)).toEqual({ received: 0, total: null })
    expect(normalizeUpdateProgress(-4, 10)).toEqual({ received: 0, total: 10 })
  })
})

describe('parseUpdateCandidate', () => {
  const d = { requestId: 'def', channel: 'stable' as const, source: 'background' as const, checkedAt: 'now' }
  it('reads the inner record, then the payload, then the defaults', () => {
    expect(parseUpdateCandidate({ update: { version: '1.0.5', request_id: 'r' }, channel: 'beta' }, d)).toEqual({
      version: '1.0.5',
      requestId: 'r',
      channel: 'beta',
      checkedAt: 'now',
      source: 'background',
    })
    expect(parseUpdateCandidate({ candidate: { version: '2' }, source: 'bogus' }, d)?.source).toBe('background')
    expect(parseUpdateCandidate({ version: '3', channel: 'alpha', checked_at: 'c' }, d)).toMatchObject({ channel: 'stable', checkedAt: 'c' })
    expect(parseUpdateCandidate({ update: null, version: '' }, d)).toBeNull()
    expect(parseUpdateCandidate({ status: 'downloaded', expectedVersion: '1.0.5', update: null }, d)).toBeNull()
    expect(parseUpdateCandidate('1.0.5', d)).toBeNull()
  })
})

function harness(answers: Record<string, (args: Record<string, unknown> | undefined) => unknown> = {}, inShell = true) {
  answers = {
    check_for_update: (a) => ({
      requestId: a?.requestId,
      source: a?.source,
      channel: a?.channel,
      checkedAt: 't',
      update: { requestId: a?.requestId, source: a?.source, channel: a?.channel, checkedAt: 't', version: '1.0.5', body: null, date: null },
    }),
    ...answers,
  }
  const handlers = new Map<string, (p: unknown) => void>()
  const calls: [string, Record<string, unknown> | undefined][] = []
  const deps: UpdaterDeps = {
    inShell: () => inShell,
    listen: async (event, handler) => {
      handlers.set(event, handler)
      return () => undefined
    },
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args])
      const answer = answers[cmd]
      return answer ? answer(args) : null
    }),
  }
  const store = createUpdaterStore(deps)
  const fire = (event: string, payload: unknown) => handlers.get(event)?.(payload)
  return { store, calls, fire, handlers }
}

describe('updater store', () => {
  it('checks, downloads with progress events, and installs the downloaded package', async () => {
    let resolveDownload: (v: unknown) => void = () => undefined
    const h = harness({
      check_for_update: (a) => ({
        requestId: a?.requestId,
        source: a?.source,
        channel: 'stable',
        checkedAt: 't',
        update: { requestId: a?.requestId, source: a?.source, channel: 'stable', checkedAt: 't', version: '1.0.5', body: null, date: null },
      }),
      download_update: () =>
        new Promise((r) => {
          resolveDownload = r
        }),
      install_and_restart: () => new Promise(() => undefined),
    })
    await h.store.checkForUpdate('alpha', 'about-auto')
    expect(h.calls[0][1]).toMatchObject({ channel: 'stable', source: 'about-auto' })
    expect(String(h.calls[0][1]?.requestId)).toMatch(/^about-auto:/)
    expect(h.store.getState()).toMatchObject({ state: 'available', version: '1.0.5', source: 'about-auto' })

    const download = h.store.downloadUpdate()
    const snap = h.store.getState()
    expect(snap).toMatchObject({ state: 'downloading', received: 0, total: null })
    const id = (snap as { installRequestId: string }).installRequestId
    expect(id).toMatch(/^download:/)
    expect(h.calls[1]).toEqual([
      'download_update',
      {
        downloadRequestId: id,
        channel: 'stable',
        expectedVersion: '1.0.5',
        candidateRequestId: expect.stringMatching(/^about-auto:/),
        candidateCheckedAt: 't',
      },
    ])
    h.fire('update:download-progress', { downloadRequestId: id, channel: 'stable', version: '1.0.5', received: '600', total: 1000 })
    expect(h.store.getState()).toMatchObject({ received: 600, total: 1000 })
    h.fire('update:download-progress', { downloadRequestId: id, channel: 'alpha', version: '1.0.5', received: 900, total: 1000 })
    expect(h.store.getState()).toMatchObject({ received: 600 }) // a loose channel drops the event
    h.fire('update:downloaded', { downloadRequestId: id, channel: 'stable', version: '1.0.5' })
    expect(h.store.getState().state).toBe('downloaded')
    resolveDownload({ status: 'downloaded', downloadRequestId: id, channel: 'stable', expectedVersion: '1.0.5', update: null })
    await download
    expect(h.store.getState().state).toBe('downloaded')

    void h.store.installAndRestart()
    expect(h.store.getState().state).toBe('installing')
    expect(h.calls[2]).toEqual(['install_and_restart', { channel: 'stable', expectedVersion: '1.0.5' }])
  })

  it('a background candidate needs a foreground check before it installs', async () => {
    const h = harness({ check_for_update: (a) => ({ requestId: a?.requestId, channel: 'stable', source: 'manual', checkedAt: 't', update: null }) })
    h.fire('update:available', { version: '1.0.5' })
    const snap = h.store.getState()
    expect(snap).toMatchObject({ state: 'available', source: 'background', channel: 'stable' })
    expect((snap as { requestId: string }).requestId).toMatch(/^event-check:/)
    await h.store.installUpdate()
    expect(h.calls).toEqual([])
    expect(h.store.getState()).toBe(snap)
    h.fire('update:available', 'not an object')
    expect(h.store.getState()).toBe(snap)
    await h.store.checkForUpdate('stable')
    expect(h.store.getState()).toEqual({ state: 'idle' })
  })

  it('follows the status of a download or install result', async () => {
    const cases: [string, unknown, string][] = [
      [
        'version-changed',
        { status: 'version-changed', update: { version: '1.0.7', source: 'install-fresh', channel: 'stable', requestId: 'f', checkedAt: 't' } },
        'available',
      ],
      ['not-available', { status: 'not-available', update: null }, 'idle'],
      ['ready', { status: 'ready', update: null }, 'ready'],
      ['unknown status', { status: 'queued' }, 'downloading'],
    ]
    for (const [name, result, state] of cases) {
      const h = harness({ install_update: () => result })
      await h.store.checkForUpdate('stable')
      await h.store.installUpdate()
      expect(h.store.getState().state, name).toBe(state)
      if (state === 'available') expect(h.store.getState()).toMatchObject({ version: '1.0.7', source: 'install-fresh' })
    }
  })

  it('turns rejections and error events into error snapshots', async () => {
    const h = harness({
      install_update: () => Promise.reject(new Error('install failed: disk')),
    })
    const failing = harness({ check_for_update: () => Promise.reject('update check: HTTP 500') })
    await failing.store.checkForUpdate('beta')
    expect(failing.store.getState()).toMatchObject({ state: 'error', message: 'update check: HTTP 500', channel: 'beta', source: 'manual' })
    await h.store.checkForUpdate('stable')
    await h.store.installUpdate()
    expect(h.store.getState()).toMatchObject({ state: 'error', message: 'install failed: disk', installRequestId: expect.stringMatching(/^install:/) })

    const e = harness({ download_update: () => new Promise(() => undefined) })
    await e.store.checkForUpdate('stable')
    void e.store.downloadUpdate()
    const id = (e.store.getState() as { installRequestId: string }).installRequestId
    e.fire('update:error', { channel: 'stable', installRequestId: id, version: '1.0.5' })
    expect(e.store.getState()).toMatchObject({ state: 'error', message: 'Update failed' })
  })

  it('clears a downloaded package and calls every listener per action', async () => {
    const h = harness({ download_update: () => ({ status: 'downloaded' }) })
    const listener = vi.fn()
    h.store.subscribe(listener)
    await h.store.checkForUpdate('stable')
    await h.store.downloadUpdate()
    expect(h.store.getState().state).toBe('downloaded')
    const before = listener.mock.calls.length
    h.fire('update:downloaded', { downloadRequestId: 'other', channel: 'stable', version: '1.0.5' })
    expect(listener.mock.calls.length).toBe(before + 1) // called although nothing changed
    await h.store.clearDownloaded()
    expect(h.store.getState()).toEqual({ state: 'idle' })
    expect(h.calls.at(-1)).toEqual(['clear_downloaded', undefined])
  })

  it('restartApp gives the error text of a restart that failed', async () => {
    const failing = harness({ restart_app: () => Promise.reject(new Error('restart failed: No such file or directory')) })
    expect(await failing.store.restartApp()).toBe('restart failed: No such file or directory')
    expect(failing.calls).toEqual([['restart_app', undefined]])
    expect(await harness({ restart_app: () => null }).store.restartApp()).toBeNull()
  })

  it('does nothing outside the desktop shell', async () => {
    const h = harness({}, false)
    expect(h.handlers.size).toBe(0)
    await h.store.checkForUpdate('stable')
    await h.store.installUpdate(available)
    await h.store.restartApp()
    expect(h.calls).toEqual([])
    expect(h.store.getState()).toEqual({ state: 'idle' })
  })
})
