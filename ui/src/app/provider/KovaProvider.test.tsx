import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { Toaster } from 'sonner'
import type { KovaboxGlobal } from '../../shell/global'
import { isPairingLink } from '../../features/remote'

// The manager starts once per page, so every test loads a fresh page's modules.
async function page() {
  vi.resetModules()
  const [{ KovaProvider }, { settingsDialogStore }, remote, transport, { askStartupQuestions }] = await Promise.all([
    import('./KovaProvider'),
    import('../../store/settingsDialogStore'),
    import('../../features/remote'),
    import('../../lib/transport'),
    import('../bootstrap/pageStartup'),
  ])
  loaded = transport
  return { KovaProvider, settingsDialogStore, getRemoteSidecarSnapshot: remote.getRemoteSidecarSnapshot, askStartupQuestions, ...transport }
}
let loaded: typeof import('../../lib/transport') | null = null

function link(fields: Record<string, string>): string {
  const json = JSON.stringify({ routeType: 'tunnel', endpoint: 'wss://host.example/remote', deviceId: 'd', pairingToken: 't', contentPubKey: 'k', ...fields })
  return 'kova-pair://' + btoa(json).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

const sockets: FakeSocket[] = []
class FakeSocket {
  readyState = 0
  onopen = null
  onclose = null
  onerror = null
  onmessage = null
  constructor(readonly url: string) {
    sockets.push(this)
  }
  addEventListener() {}
  removeEventListener() {}
  send() {}
  close() {}
}

interface ShellSetup {
  showNotice?: boolean
  deepLinks?: string[] | null
  paired?: unknown
  clear?: () => Promise<unknown>
}

function installShell(setup: ShellSetup) {
  const calls: string[] = []
  const listeners = new Map<string, (p: unknown) => void>()
  const shell: KovaboxGlobal = {
    label: 'main',
    platform: 'linux',
    crashReports: false,
    invoke: vi.fn(async (cmd: string) => {
      calls.push(cmd)
      switch (cmd) {
        case 'check_legacy_remote_sidecar':
          return { showNotice: !!setup.showNotice }
        case 'clear_legacy_remote_sidecar':
          return setup.clear ? setup.clear() : null
        case 'plugin:deep-link|get_current':
          return setup.deepLinks ?? null
        case 'read_paired_sidecars':
          return setup.paired ?? { activeId: null, sidecars: [] }
        default:
          return null
      }
    }),
    listen: vi.fn(async (event: string, handler: (p: unknown) => void) => {
      listeners.set(event, handler)
      return () => listeners.delete(event)
    }),
  }
  window.__KOVABOX__ = shell
  return { calls, emit: (event: string, payload: unknown) => listeners.get(event)?.(payload) }
}

beforeEach(() => {
  sockets.length = 0
  vi.stubGlobal('WebSocket', FakeSocket)
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
})
afterEach(() => {
  loaded?.localTransport.disconnect()
  delete window.__KOVABOX__
  vi.unstubAllGlobals()
})

describe('pairing links', () => {
  it.each([
    ['kova-pair://abc', true],
    ['   kova-pair://abc', true],
    ['KOVA-PAIR://abc', false],
    ['https://example.com', false],
    [42, false],
  ])('isPairingLink(%j) = %s', (text, expected) => {
    expect(isPairingLink(text)).toBe(expected)
  })

  it('a start through a link opens the Remote tab with the link queued; later links re-open it; bad ones are skipped', async () => {
    const good = link({ deviceId: 'first' })
    const { emit } = installShell({ deepLinks: ['kova-pair://@@@', `  ${good}`, 'https://x.example'] })
    const { KovaProvider, settingsDialogStore, getRemoteSidecarSnapshot } = await page()
    render(<KovaProvider />)
    await waitFor(() => expect(settingsDialogStore.getState().open).toBe(true))
    expect(settingsDialogStore.getState().initialTab).toBe('remote')
    expect(getRemoteSidecarSnapshot().pendingInvite?.input).toBe(`  ${good}`)

    const second = link({ deviceId: 'second' })
    const opened = settingsDialogStore.getState().openCount
    act(() => emit('deep-link://new-url', [link({ deviceId: '' }), second]))
    await waitFor(() => expect(getRemoteSidecarSnapshot().pendingInvite?.input).toBe(second))
    expect(settingsDialogStore.getState().openCount).toBe(opened + 1)
  })
})

describe('start-up', () => {
  it('connects the local sidecar through the manager', async () => {
    const { calls } = installShell({})
    const { KovaProvider, localTransport, getTransportMode } = await page()
    render(<KovaProvider />)
    await waitFor(() => expect(localTransport.getState()).toBe('connecting'))
    expect(calls).toEqual(['check_legacy_remote_sidecar', 'plugin:deep-link|get_current', 'read_paired_sidecars'])
    expect(getTransportMode()).toBe('local')
  })

  it('asks its three questions at once and applies the answers in order', async () => {
    const held = new Map<string, (value: unknown) => void>()
    window.__KOVABOX__ = {
      label: 'main',
      platform: 'linux',
      crashReports: false,
      invoke: vi.fn((cmd: string) => new Promise((resolve) => held.set(cmd, resolve))),
      listen: vi.fn(async () => () => {}),
    }
    const { KovaProvider, settingsDialogStore, localTransport } = await page()
    render(<KovaProvider />)
    await waitFor(() => expect([...held.keys()]).toEqual(['check_legacy_remote_sidecar', 'plugin:deep-link|get_current', 'read_paired_sidecars']))
    // Later answers wait for the earlier ones.
    await act(async () => {
      held.get('read_paired_sidecars')!({ activeId: null, sidecars: [] })
      held.get('plugin:deep-link|get_current')!([link({ deviceId: 'early' })])
    })
    expect(settingsDialogStore.getState().open).toBe(false)
    expect(localTransport.getState()).not.toBe('connecting')
    await act(async () => held.get('check_legacy_remote_sidecar')!({ showNotice: false }))
    await waitFor(() => expect(localTransport.getState()).toBe('connecting'))
    expect(settingsDialogStore.getState().open).toBe(true)
    expect(window.__KOVABOX__.invoke).toHaveBeenCalledTimes(3)
  })

  it("takes the entry's answers instead of asking again, and the transport takes the socket it opened", async () => {
    const { calls } = installShell({})
    const { KovaProvider, localTransport, askStartupQuestions } = await page()
    askStartupQuestions()
    await waitFor(() => expect(sockets).toHaveLength(1))
    render(<KovaProvider />)
    await waitFor(() => expect(localTransport.getState()).toBe('connecting'))
    expect(calls).toEqual(['read_paired_sidecars', 'plugin:deep-link|get_current', 'check_legacy_remote_sidecar'])
    expect(sockets).toHaveLength(1)
  })

  it('falls back to the local sidecar when the manager cannot start', async () => {
    const entry = { id: 'e1', name: 'h', routeType: 'tunnel', endpoint: 'wss://h/remote', sidecarDeviceId: 'd', sidecarContentPubKey: 'k', pairedAt: '' }
    installShell({ paired: { activeId: 'e1', sidecars: [entry] } })
    const { KovaProvider, localTransport, getTransportMode } = await page()
    render(<KovaProvider />)
    await waitFor(() => expect(console.warn).toHaveBeenCalledWith('[KovaProvider] remote sidecar manager failed, using local sidecar:', expect.any(Error)))
    expect(getTransportMode()).toBe('local')
    expect(localTransport.getState()).toBe('connecting')
  })

  it('outside the shell logs that deep links are unavailable and still connects', async () => {
    const { KovaProvider, localTransport } = await page()
    render(<KovaProvider />)
    await waitFor(() => expect(localTransport.getState()).toBe('connecting'))
    expect(console.warn).toHaveBeenCalledWith('[KovaProvider] deep link handler unavailable:', expect.any(Error))
  })
})

describe('legacy remote notice', () => {
  it('stays until Dismiss; two clicks clear once; the toast goes even when clearing fails', async () => {
    let rejectClear: (e: unknown) => void = () => {}
    const { calls } = installShell({ showNotice: true, clear: () => new Promise((_, reject) => (rejectClear = reject)) })
    const { KovaProvider } = await page()
    render(
      <>
        <Toaster />
        <KovaProvider />
      </>,
    )
    const text = await screen.findByText(/Remote sidecar access has moved to E2EE pairing\./)
    expect(text).toBeTruthy()
    const button = screen.getByText('Dismiss')
    fireEvent.click(button)
    fireEvent.click(button)
    expect(calls.filter((c) => c === 'clear_legacy_remote_sidecar')).toHaveLength(1)
    await act(async () => rejectClear('failed to write desktop.json'))
    expect(console.warn).toHaveBeenCalledWith('[KovaProvider] clear_legacy_remote_sidecar failed:', 'failed to write desktop.json')
    await waitFor(() => expect(screen.queryByText(/E2EE pairing/)).toBeNull())
  })

  it('shows nothing when the shell reports no notice', async () => {
    installShell({ showNotice: false })
    const { KovaProvider, localTransport } = await page()
    render(
      <>
        <Toaster />
        <KovaProvider />
      </>,
    )
    await waitFor(() => expect(localTransport.getState()).toBe('connecting'))
    expect(screen.queryByText(/E2EE pairing/)).toBeNull()
  })
})
