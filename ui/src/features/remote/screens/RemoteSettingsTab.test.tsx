// The remote access tab against the test backend over a real socket.
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import QRCode from 'qrcode'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../../lib/i18n'
import { bridge } from '../../../lib/protocol'
import { LocalTransport, setTransportMode } from '../../../lib/transport'
import { appStore } from '../../../store'
import { clientSocket, startBackend, type TestBackendLike } from '../../../../../testing/fake-remote/index.js'
import { encodePairingLink } from '../pairing/pairingLink'
import { DEFAULT_RELAY_URL, pairingEndpoint } from './relayDefaults'
import { QR_OPTIONS } from './PairingQrCode'
import { RemoteSettingsTab } from './RemoteSettingsTab'

interface LogEntry {
  dir: string
  kind?: string
  channel?: string
  frame?: { params?: Record<string, unknown> }
}
type Backend = TestBackendLike & { log: LogEntry[]; reset(opts?: unknown): void; applyScript(script: unknown): void; state: Record<string, unknown> }

let backend: Backend
let transport: LocalTransport
beforeAll(async () => {
  backend = (await startBackend({ port: 0, quiet: true })) as Backend
})
afterAll(async () => {
  await backend?.close()
})

async function connect(script: Record<string, unknown>) {
  backend.reset()
  backend.applyScript(script)
  setTransportMode('local')
  appStore.actions.resetBackendScopedState()
  transport = new LocalTransport(backend.port, {
    bridge,
    createSocket: (url) => clientSocket(url.replace('localhost', '127.0.0.1')) as WebSocket,
  })
  transport.connect(true)
  await waitFor(() => expect(appStore.getState().config).not.toBeNull())
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  cleanup()
  transport?.disconnect()
})

const requests = (channel: string) => backend.log.filter((e) => e.dir === 'in' && e.kind === 'request' && e.channel === channel).map((e) => e.frame?.params)

const statusBox = () => document.querySelector('[data-relay-status]')?.getAttribute('data-relay-status')
const statusButton = (name: string) => within(document.querySelector('[data-relay-status]') as HTMLElement).getByRole('button', { name })

describe('relay status and actions', () => {
  it('retry connects the relay with the saved address, pause and resume follow the backend', async () => {
    await connect({ relay: { status: { connected: false } } })
    const user = userEvent.setup()
    render(<RemoteSettingsTab />)
    await waitFor(() => expect(requests('relay.status').length).toBeGreaterThan(0))
    expect(requests('relay.devicesList').length).toBeGreaterThan(0)
    expect(statusBox()).toBe('offline')
    expect(screen.getByText('Trying to reconnect to the relay service...')).toBeTruthy()

    await user.click(statusButton('Retry'))
    await waitFor(() => expect(statusBox()).toBe('online'))
    expect(requests('config.set').at(-1)).toEqual({ key: 'relay', value: { enabled: false, url: DEFAULT_RELAY_URL } })
    expect(requests('relay.enable').at(-1)).toEqual({ url: DEFAULT_RELAY_URL })

    await user.click(statusButton('Pause'))
    await waitFor(() => expect(statusBox()).toBe('paused'))
    await user.click(statusButton('Resume'))
    await waitFor(() => expect(statusBox()).toBe('online'))
    expect(requests('relay.resume')).toHaveLength(1)
  })

  it.each([
    ['relay.enable', { connected: false }, 'Retry', 'Reconnect failed. Try again.'],
    ['relay.pause', { connected: true }, 'Pause', 'Pause failed. Try again.'],
    ['relay.resume', { connected: false, paused: true }, 'Resume', 'Resume failed. Try again.'],
  ])('a failing %s shows its text', async (channel, status, button, text) => {
    await connect({ relay: { status }, answers: [{ channel, error: 'relay refused' }] })
    const user = userEvent.setup()
    render(<RemoteSettingsTab />)
    await waitFor(() => expect(statusButton(button)).toBeTruthy())
    await user.click(statusButton(button))
    expect((await screen.findByRole('alert')).textContent).toBe(text)
  })

  it('a custom relay saved in the configuration shows the switch on; apply saves and reconnects, a failure says so', async () => {
    await connect({
      config: { relay: { enabled: true, url: 'wss://own.example' } },
      relay: { status: { connected: true, relayUrl: 'wss://own.example', deviceId: 'dev-1234567890' } },
    })
    const user = userEvent.setup()
    render(<RemoteSettingsTab />)
    await user.click(screen.getByRole('button', { name: /Advanced Options/ }))
    expect(screen.getByRole('switch').getAttribute('aria-checked')).toBe('true')
    const field = screen.getByDisplayValue('wss://own.example')
    const apply = screen.getByRole('button', { name: 'Apply and Reconnect' }) as HTMLButtonElement
    expect(apply.disabled).toBe(true)
    await user.clear(field)
    await user.type(field, 'wss://other.example')
    expect(apply.disabled).toBe(false)
    await user.click(apply)
    await waitFor(() => expect(requests('relay.enable').at(-1)).toEqual({ url: 'wss://other.example' }))
    expect(requests('config.set').at(-1)).toEqual({ key: 'relay', value: { enabled: true, url: 'wss://other.example' } })
    expect(screen.getByText('dev-1234567890')).toBeTruthy()

    backend.setAnswer({ channel: 'config.set', error: 'disk full' })
    await user.clear(screen.getByDisplayValue('wss://other.example'))
    await user.type(screen.getByPlaceholderText('wss://relay.example.com'), 'wss://third.example')
    await user.click(screen.getByRole('button', { name: 'Apply and Reconnect' }))
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to save the relay URL. Try again.')
  })
})

describe('pairing a phone', () => {
  it.each([
    ['tailscale', { tailscaleHost: 'desk', wsPort: 20000 }, 'ws://desk:20000/remote'],
    ['tailscale', { tailscaleHost: 'desk', wsPort: undefined }, 'ws://desk:19720/remote'],
    ['tailscale', { tailscaleHost: '  ' }, null],
    ['tunnel', { tunnelUrl: 'https://t.example.com/' }, 'wss://t.example.com/remote'],
    ['tunnel', { tunnelUrl: 'http://t.example.com' }, 'wss://t.example.com/remote'],
    ['relay', { relayOnline: true, pairingRelayUrl: 'wss://r.example' }, 'wss://r.example'],
    ['relay', { relayOnline: false, pairingRelayUrl: 'wss://r.example' }, null],
  ] as const)('route %s with %j offers %s', (route, fields, expected) => {
    const all = { tailscaleHost: '', tunnelUrl: '', wsPort: undefined, relayOnline: false, pairingRelayUrl: '', ...fields }
    expect(pairingEndpoint(route, all)).toBe(expected)
  })

  it('tailscale: the detected host is offered with the sidecar port; the QR code holds the invite link', async () => {
    await connect({ config: { wsPort: 20000 }, relay: { tailscale: { available: true, hostname: 'desk.tail.ts.net' } } })
    const user = userEvent.setup()
    render(<RemoteSettingsTab />)
    await screen.findByText('Tailscale detected')
    expect(screen.getByDisplayValue('desk.tail.ts.net')).toBeTruthy()
    await user.click(screen.getByRole('button', { name: 'Pair New Device' }))
    await waitFor(() => expect(requests('relay.pairStart')).toEqual([{ routeType: 'tailscale', endpoint: 'ws://desk.tail.ts.net:20000/remote' }]))
    const img = (await screen.findByAltText('QR Code for device pairing')) as HTMLImageElement
    const info = appStore.getState().relay.pairingInfo as Parameters<typeof encodePairingLink>[0]
    const link = encodePairingLink(info)
    expect(img.src).toBe(await QRCode.toDataURL(link, { width: 256, margin: 2, errorCorrectionLevel: 'M', color: { dark: '#000000', light: '#ffffff' } }))
    expect(QR_OPTIONS).toMatchObject({ width: 256, margin: 2, errorCorrectionLevel: 'M' })
    const png = Uint8Array.from(atob(img.src.split(',')[1]), (c) => c.charCodeAt(0))
    expect(new DataView(png.buffer).getUint32(16)).toBe(256)
    expect(screen.getByText('tailscale / local-de...')).toBeTruthy()

    await user.click(screen.getByRole('button', { name: 'Done' }))
    expect(appStore.getState().relay.pairingInfo).toBeNull()
    expect(screen.getByRole('button', { name: 'Pair New Device' })).toBeTruthy()
  })

  it('no tailscale: "not detected" with a retry that asks again', async () => {
    await connect({})
    const user = userEvent.setup()
    render(<RemoteSettingsTab />)
    await screen.findByText('Tailscale not detected')
    expect((screen.getByRole('button', { name: 'Pair New Device' }) as HTMLButtonElement).disabled).toBe(true)
    backend.applyScript({ relay: { tailscale: { available: true, hostname: 'late.ts.net' } } })
    await user.click(within(screen.getByText('Tailscale not detected')).getByRole('button', { name: 'Retry' }))
    await screen.findByText('Tailscale detected')
    expect(requests('relay.getTailscaleStatus')).toHaveLength(2)
  })

  it('relay online: the route switches to relay once and pairs with the relay address in use', async () => {
    await connect({ relay: { status: { connected: true, relayUrl: 'wss://relay.in-use.example', deviceId: 'relay-dev-42' } } })
    const user = userEvent.setup()
    render(<RemoteSettingsTab />)
    await screen.findByText('Relay Server URL: wss://relay.in-use.example')
    await user.click(screen.getByRole('button', { name: 'Pair New Device' }))
    await waitFor(() => expect(requests('relay.pairStart')).toEqual([{ routeType: 'relay', endpoint: 'wss://relay.in-use.example' }]))
    await screen.findByAltText('QR Code for device pairing')
  })

  it('an invitation that cannot be written as a link shows why and keeps the tab', async () => {
    await connect({
      relay: { tailscale: { available: true, hostname: 'h' } },
      answers: [
        { channel: 'relay.pairStart', result: { routeType: 'tunnel', endpoint: 'wss://h/other', deviceId: 'd', pairingToken: 't', contentPubKey: 'k' } },
      ],
    })
    const user = userEvent.setup()
    render(<RemoteSettingsTab />)
    await screen.findByText('Tailscale detected')
    await user.click(screen.getByRole('button', { name: 'Pair New Device' }))
    expect((await screen.findByRole('alert')).textContent).toBe('Invalid pairing endpoint: path must be /remote')
    expect(screen.getByRole('button', { name: 'Done' })).toBeTruthy()
  })
})

describe('paired devices', () => {
  it('are listed with their route and removed through the backend', async () => {
    await connect({
      relay: {
        devices: [
          { phoneId: 'p1', name: 'Pixel 9', routeType: 'relay', endpoint: 'wss://r.example', pairedAt: '2026-01-31T09:05:07.123Z' },
          { phoneId: 'p2', name: 'iPad', pairedAt: '2026-02-01T10:00:00.000Z' },
        ],
      },
    })
    const user = userEvent.setup()
    render(<RemoteSettingsTab />)
    const row = await screen.findByText('Pixel 9')
    const item = row.closest('li') as HTMLElement
    expect(item.textContent).toContain('Relay')
    expect(item.textContent).toContain('wss://r.example')
    await user.click(item.querySelector('button') as HTMLButtonElement)
    await waitFor(() => expect(screen.queryByText('Pixel 9')).toBeNull())
    expect(requests('relay.deviceRemove')).toEqual([{ phoneId: 'p1' }])
    await act(async () => {
      await user.click(screen.getByRole('button', { name: 'Remove' }))
    })
    await screen.findByText('No devices paired yet.')
  })
})
