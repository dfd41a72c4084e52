import { describe, expect, it, vi } from 'vitest'
import type { UpdaterSnapshot } from './updaterState'
import { createUpdaterStore, type UpdaterDeps } from './updaterStore'

const available: UpdaterSnapshot = {
  state: 'available',
  requestId: 'c1',
  channel: 'stable',
  version: '1.0.5',
  checkedAt: 't',
  source: 'manual',
}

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
