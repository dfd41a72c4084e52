import { act, cleanup, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../lib/i18n'
import { useStore } from '../../lib/store'
import { sidebarUpdateEntry } from './sidebarUpdateEntry'
import { SoftwareUpdateSection } from './SoftwareUpdateSection'
import type { UpdaterSnapshot } from './updaterState'
import { createUpdaterStore, type UpdaterDeps } from './updaterStore'

type Answer = (args: Record<string, unknown> | undefined) => unknown

function makeStore(answers: Record<string, Answer>) {
  const handlers = new Map<string, (p: unknown) => void>()
  const calls: [string, Record<string, unknown> | undefined][] = []
  const deps: UpdaterDeps = {
    inShell: () => true,
    listen: async (event, handler) => {
      handlers.set(event, handler)
      return () => undefined
    },
    invoke: async (cmd, args) => {
      calls.push([cmd, args])
      return answers[cmd]?.(args) ?? null
    },
  }
  return { store: createUpdaterStore(deps), calls, fire: (e: string, p: unknown) => act(() => handlers.get(e)?.(p)) }
}

const found =
  (version: string): Answer =>
  (a) => ({
    requestId: a?.requestId,
    source: a?.source,
    channel: a?.channel,
    checkedAt: 't',
    update: { requestId: a?.requestId, source: a?.source, channel: a?.channel, checkedAt: 't', version, body: null, date: null },
  })
const nothing: Answer = (a) => ({ requestId: a?.requestId, source: a?.source, channel: a?.channel, checkedAt: 't', update: null })

// The backend configuration as the card reads it, and the saves it sends.
const testConfig = await vi.hoisted(async () => {
  const { createStore } = await import('../../lib/store')
  const config = createStore<Record<string, unknown> | null>(null)
  const saves: { key: string; value: unknown; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = []
  return {
    saves,
    config,
    set: (next: Record<string, unknown> | null) => config.setState(next, true),
    updateConfigAsync: (key: string, value: unknown) => new Promise((resolve, reject) => saves.push({ key, value, resolve, reject })),
  }
})
vi.mock('../../store', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../store')>()),
  useConfig: () => ({
    config: useStore(testConfig.config),
    updateConfigAsync: testConfig.updateConfigAsync,
  }),
}))

function setConfig(config: Record<string, unknown> | null) {
  act(() => testConfig.set(config))
}

const label = () => document.querySelector('[data-update-label]')?.textContent

beforeEach(() => setConfig({ updateChannel: 'stable' }))
afterEach(() => {
  cleanup()
  setConfig(null)
  testConfig.saves.length = 0
})

// Rendering is slow on a loaded machine; the default 5 s is too tight there.
describe('SoftwareUpdateSection', () => {
  it('a build without update servers says so once and checks nothing more', async () => {
    const unconfigured: Answer = (a) => ({ ...(nothing(a) as object), configured: false })
    const { store, calls } = makeStore({ check_for_update: unconfigured })
    render(<SoftwareUpdateSection store={store} />)
    await waitFor(() => expect(label()).toBe('Updates are not configured in this build'))
    expect(document.querySelector('[data-update-state]')?.getAttribute('data-update-state')).toBe('unconfigured')
    expect(screen.queryByRole('button')).toBeNull()
    expect((screen.getByRole('switch') as HTMLButtonElement).disabled).toBe(true)
    await act(() => store.checkForUpdate('beta', 'manual'))
    expect(label()).toBe('Updates are not configured in this build')
    expect(sidebarUpdateEntry(store.getState(), true)).toBeNull()
    expect(calls.filter(([c]) => c === 'check_for_update')).toHaveLength(1)
  })

  it('checks each channel once automatically and shows the answer', async () => {
    const { store, calls } = makeStore({ check_for_update: nothing })
    render(<SoftwareUpdateSection store={store} />)
    await waitFor(() => expect(label()).toBe("You're up to date"))
    expect(calls.map(([c, a]) => [c, a?.source, a?.channel])).toEqual([['check_for_update', 'about-auto', 'stable']])
  })

  it('waits for the configuration and reads alpha as stable', async () => {
    setConfig(null)
    const { store, calls } = makeStore({ check_for_update: found('1.0.5') })
    render(<SoftwareUpdateSection store={store} />)
    expect(screen.getByRole('switch')).toHaveProperty('disabled', true)
    expect(calls).toEqual([])
    setConfig({ updateChannel: 'alpha' })
    await waitFor(() => expect(label()).toBe('New version available: v1.0.5'))
    expect(calls[0][1]?.channel).toBe('stable')
    expect(screen.getByRole('switch').getAttribute('aria-checked')).toBe('false')
    expect(screen.getByRole('button', { name: 'Download' })).toHaveProperty('disabled', false)
  })

  it('a background candidate stays disabled until the automatic check confirms it', async () => {
    let answer: (v: unknown) => void = () => undefined
    const { store, fire } = makeStore({
      check_for_update: (a) =>
        new Promise((r) => {
          answer = () => r(found('1.0.6')(a))
        }),
    })
    fire('update:available', { version: '1.0.5', source: 'background', channel: 'stable' })
    render(<SoftwareUpdateSection store={store} />)
    expect(label()).toBe('New version available: v1.0.5')
    expect(screen.getByRole('button', { name: 'Download' })).toHaveProperty('disabled', true)
    expect(screen.getByText('Confirming latest version...')).toBeTruthy()
    await act(async () => answer(null))
    expect(label()).toBe('New version available: v1.0.6')
    expect(screen.getByRole('button', { name: 'Download' })).toHaveProperty('disabled', false)
  })

  it('shows progress, then the install hint after a failed download (jsdom reads as Linux: download first)', async () => {
    const { store, fire } = makeStore({ check_for_update: found('1.0.5'), download_update: () => new Promise(() => undefined) })
    render(<SoftwareUpdateSection store={store} />)
    await waitFor(() => expect(label()).toBe('New version available: v1.0.5'))
    await userEvent.click(screen.getByRole('button', { name: 'Download' }))
    const snap = store.getState() as Extract<UpdaterSnapshot, { state: 'downloading' }>
    expect(label()).toBe('Downloading...')
    expect(document.querySelector('[data-indeterminate]')).not.toBeNull()
    fire('update:download-progress', { downloadRequestId: snap.installRequestId, channel: 'stable', version: '1.0.5', received: 1536, total: 52_428_800 })
    expect(screen.getByText('0% (1.5 KB / 50 MB)')).toBeTruthy()
    expect(screen.getByRole('switch')).toHaveProperty('disabled', true)
    fire('update:error', { message: 'install failed: disk full', channel: 'stable', installRequestId: snap.installRequestId, version: '1.0.5' })
    expect(label()).toBe('Update install failed')
    const hint = screen.getByText('The app recovered. Check again before retrying.')
    expect(hint.getAttribute('title')).toBe('install failed: disk full')
  })

  it.each([
    ['restart failed: Exec format error', true],
    ['install failed: disk full; recovery failed: spawn failed', false],
    ['restart failed: Exec format error; restoring the previous executable failed: Permission denied', false],
  ])('a failed install and restart (%s) claims recovery only when the app can go on and start again', async (message, claimed) => {
    const { store, fire } = makeStore({ check_for_update: found('1.0.5'), download_update: () => new Promise(() => undefined) })
    render(<SoftwareUpdateSection store={store} />)
    await waitFor(() => expect(label()).toBe('New version available: v1.0.5'))
    await userEvent.click(screen.getByRole('button', { name: 'Download' }))
    const snap = store.getState() as Extract<UpdaterSnapshot, { state: 'downloading' }>
    fire('update:error', { message, channel: 'stable', installRequestId: snap.installRequestId, version: '1.0.5' })
    expect(label()).toBe('Update install failed')
    const line = screen.getByTitle(message)
    expect(line.textContent).toBe(claimed ? 'The app recovered. Check again before retrying.' : message)
  })

  it('a restart the shell could not carry out says why, and the update stays ready', async () => {
    const restarts: ((error?: string) => void)[] = []
    const { store, calls } = makeStore({
      check_for_update: found('1.0.5'),
      install_update: () => ({ status: 'ready' }),
      restart_app: () => new Promise((resolve, reject) => restarts.push((error) => (error ? reject(error) : resolve(null)))),
    })
    render(<SoftwareUpdateSection store={store} />)
    await waitFor(() => expect(label()).toBe('New version available: v1.0.5'))
    await act(() => store.installUpdate())
    expect(label()).toBe('Update ready: v1.0.5')
    await userEvent.click(screen.getByRole('button', { name: 'Restart' }))
    expect(calls.at(-1)).toEqual(['restart_app', undefined])
    expect(screen.queryByRole('alert')).toBeNull()
    await act(async () => restarts[0]('restart failed: Permission denied'))
    expect(screen.getByRole('alert').textContent).toBe('restart failed: Permission denied')
    expect(screen.getByRole('alert').getAttribute('title')).toBe('restart failed: Permission denied')
    expect(label()).toBe('Update ready: v1.0.5')
    // Trying again clears the old answer while the shell works on it.
    await userEvent.click(screen.getByRole('button', { name: 'Restart' }))
    expect(screen.queryByRole('alert')).toBeNull()
    expect(restarts).toHaveLength(2)
  })

  it('switching the channel clears a downloaded package, saves, then checks the new channel', async () => {
    const sent = testConfig.saves
    const { store, calls } = makeStore({ check_for_update: found('1.0.5'), download_update: () => ({ status: 'downloaded' }) })
    render(<SoftwareUpdateSection store={store} />)
    await waitFor(() => expect(label()).toBe('New version available: v1.0.5'))
    await act(() => store.downloadUpdate())
    expect(label()).toBe('Update downloaded: v1.0.5')
    await userEvent.click(screen.getByRole('switch'))
    await waitFor(() => expect(sent.length).toBe(1))
    expect(calls.map(([c]) => c)).toContain('clear_downloaded')
    expect(sent[0]).toMatchObject({ key: 'updateChannel', value: 'beta' })
    await act(async () => sent[0].resolve(null))
    await waitFor(() => expect(calls.at(-1)?.[1]).toMatchObject({ channel: 'beta', source: 'manual' }))
  })

  it('a failed channel save shows its text and checks nothing', async () => {
    const sent = testConfig.saves
    const { store, calls } = makeStore({ check_for_update: nothing })
    render(<SoftwareUpdateSection store={store} />)
    await waitFor(() => expect(label()).toBe("You're up to date"))
    await userEvent.click(screen.getByRole('switch'))
    await waitFor(() => expect(sent.length).toBe(1))
    await act(async () => sent[0].reject(new Error('read-only')))
    await waitFor(() => expect(screen.getByText('Failed to save update channel')).toBeTruthy())
    expect(calls.length).toBe(1)
  })
})

describe('sidebarUpdateEntry', () => {
  const ids = { installRequestId: 'i', channel: 'stable' as const, version: '1.0.5' }
  const available = { state: 'available', requestId: 'r', channel: 'stable', version: '1.0.5', checkedAt: 't', source: 'manual' } as const
  it.each([
    ['available', available, false, { kind: 'action', labelKey: 'sidebar.update.available', action: 'open-about' }],
    ['available on macOS', available, true, { kind: 'action', labelKey: 'sidebar.update.download', action: 'download' }],
    ['background on macOS', { ...available, source: 'background' }, true, { action: 'open-about' }],
    ['downloading', { state: 'downloading', ...ids, received: 0, total: null }, false, { kind: 'busy', labelKey: 'sidebar.update.downloading' }],
    ['downloaded', { state: 'downloaded', ...ids }, false, { kind: 'action', action: 'install-restart', icon: 'restart' }],
    ['installing', { state: 'installing', ...ids }, false, { kind: 'busy' }],
    ['ready', { state: 'ready', ...ids }, false, { action: 'open-about', icon: 'restart' }],
  ] as [string, UpdaterSnapshot, boolean, object][])('%s', (_n, snap, mac, want) => {
    expect(sidebarUpdateEntry(snap, mac)).toMatchObject(want)
  })
  it.each([
    [{ state: 'idle' }],
    [{ state: 'checking', requestId: 'r', channel: 'stable', source: 'manual' }],
    [{ state: 'ready', ...ids, version: '' }],
    [{ ...available, version: '' }],
  ] as [UpdaterSnapshot][])('no entry for %o', (snap) => expect(sidebarUpdateEntry(snap, false)).toBeNull())
})
