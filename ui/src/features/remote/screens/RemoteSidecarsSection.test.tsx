import { act, cleanup, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../../lib/i18n'
import type { RemoteSidecarSnapshot } from '../remoteSidecarState'
import type { PairedSidecar } from '../pairing/pairedSidecarsFile'

// The card shows the manager's snapshot and calls its operations; both are stood in for here.
const fake = await vi.hoisted(async () => {
  const { createStore } = await import('../../../lib/store')
  const state = createStore<RemoteSidecarSnapshot>({
    file: { activeId: null, sidecars: [] },
    activeSidecar: null,
    mode: 'local',
    connectionState: 'connected',
    pairingStatus: 'idle',
    error: null,
    pendingInvite: null,
    listError: null,
  })
  return {
    state,
    set: (changes: Partial<RemoteSidecarSnapshot>) => state.setState(changes),
    ops: {
      pairRemoteSidecarFromInput: vi.fn<(text: string) => Promise<unknown>>(),
      clearPendingRemoteSidecarInvite: vi.fn(),
      switchActiveSidecar: vi.fn<(id: string | null) => Promise<void>>(),
      removePairedSidecar: vi.fn<(id: string) => Promise<void>>(),
      reconnectActiveSidecar: vi.fn(),
      startNewList: vi.fn<() => Promise<void>>(),
    },
  }
})

vi.mock('../remoteSidecarManager', async () => {
  const { useStore } = await import('../../../lib/store')
  return {
    remoteSidecarManager: fake.ops,
    useRemoteSidecarState: () => useStore(fake.state),
  }
})

const { RemoteSidecarsSection } = await import('./RemoteSidecarsSection')

const entry = (id: string, routeType: string, name = `${id}.example`): PairedSidecar => ({
  id,
  name,
  routeType,
  endpoint: `wss://${id}.example/remote`,
  sidecarDeviceId: `dev-${id}`,
  sidecarContentPubKey: 'k',
  pairedAt: '2026-01-31T09:05:07.123Z',
})

const link = (info: unknown) => `kova-pair://${btoa(JSON.stringify(info)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')}`
const invite = { routeType: 'tunnel', endpoint: 'wss://box.example:8443/remote', deviceId: 'dev-9', pairingToken: 't', contentPubKey: 'k' }

beforeEach(() => {
  fake.set({
    file: { activeId: null, sidecars: [] },
    activeSidecar: null,
    mode: 'local',
    connectionState: 'connected',
    pairingStatus: 'idle',
    error: null,
    pendingInvite: null,
    listError: null,
  })
  for (const fn of Object.values(fake.ops)) fn.mockReset()
})
afterEach(() => cleanup())

const textArea = () => screen.getByPlaceholderText('Paste kova-pair://... or PairingInfo JSON') as HTMLTextAreaElement
const pairButton = () => screen.getByRole('button', { name: /Pair and connect|Pairing/ }) as HTMLButtonElement

describe('RemoteSidecarsSection', () => {
  it('an unreadable list offers a new one, started only once the user agrees', async () => {
    const user = userEvent.setup()
    const problem = 'failed to parse /h/.kova/desktop-paired-sidecars.json: unknown variant `lan`'
    fake.set({ error: problem, listError: problem })
    render(<RemoteSidecarsSection />)
    expect(screen.getByRole('alert').textContent).toBe(problem)
    await user.click(screen.getByRole('button', { name: 'Start a new list' }))
    await user.click(screen.getByRole('button', { name: 'Cancel' }))
    expect(fake.ops.startNewList).not.toHaveBeenCalled()
    await user.click(screen.getByRole('button', { name: 'Start a new list' }))
    fake.ops.startNewList.mockImplementation(async () => fake.set({ error: null, listError: null }))
    await user.click(screen.getByRole('button', { name: 'Keep a backup and start a new list' }))
    expect(fake.ops.startNewList).toHaveBeenCalledTimes(1)
    expect(screen.queryByRole('alert')).toBeNull()
    expect(screen.queryByRole('button', { name: 'Start a new list' })).toBeNull()
  })

  it('a delivered link fills the text area with its route and host; pairing waits for the click', async () => {
    const user = userEvent.setup()
    render(<RemoteSidecarsSection />)
    expect(pairButton().disabled).toBe(true)
    act(() => fake.set({ pendingInvite: { id: 1, input: link(invite), receivedAt: 'now' } }))
    expect(textArea().value).toBe(link(invite))
    expect(screen.getByText('Invitation from box.example:8443 (tunnel)')).toBeTruthy()
    expect(fake.ops.pairRemoteSidecarFromInput).not.toHaveBeenCalled()

    let finish: (v: unknown) => void = () => {}
    fake.ops.pairRemoteSidecarFromInput.mockImplementation(() => new Promise((resolve) => (finish = resolve)))
    await user.click(pairButton())
    expect(fake.ops.pairRemoteSidecarFromInput).toHaveBeenCalledWith(link(invite))
    expect(pairButton().textContent).toBe('Pairing')
    expect(pairButton().disabled).toBe(true)
    await act(async () => finish(entry('a', 'tunnel')))
    expect(fake.ops.clearPendingRemoteSidecarInvite).toHaveBeenCalledWith(1)
    expect(textArea().value).toBe('')
  })

  it('a failed pairing shows its message and enables the button again', async () => {
    const user = userEvent.setup()
    render(<RemoteSidecarsSection />)
    fake.ops.pairRemoteSidecarFromInput.mockRejectedValue(new Error('Invalid PairingInfo: malformed JSON'))
    await user.type(textArea(), 'hello')
    await user.click(pairButton())
    expect((await screen.findByRole('alert')).textContent).toBe('Invalid PairingInfo: malformed JSON')
    expect(pairButton().disabled).toBe(false)
    expect(pairButton().textContent).toBe('Pair and connect')
  })

  it('a pairing still running elsewhere shows "Pairing" at once', () => {
    fake.set({ pairingStatus: 'connecting' })
    render(<RemoteSidecarsSection />)
    expect(pairButton().textContent).toBe('Pairing')
  })

  it('paste takes the clipboard text, or says it could not read it', async () => {
    const user = userEvent.setup()
    render(<RemoteSidecarsSection />)
    const readText = vi.fn().mockResolvedValueOnce('{"pasted":true}').mockRejectedValueOnce(new Error('denied'))
    Object.defineProperty(navigator, 'clipboard', { value: { readText }, configurable: true })
    await user.click(screen.getByRole('button', { name: 'Paste' }))
    expect(textArea().value).toBe('{"pasted":true}')
    await user.click(screen.getByRole('button', { name: 'Paste' }))
    expect((await screen.findByRole('alert')).textContent).toBe('Could not read the clipboard.')
  })

  it('lists entries; the active one reads "Active"; connect, use local, retry and remove call the manager', async () => {
    const user = userEvent.setup()
    const a = entry('a', 'relay')
    const b = entry('b', 'tailscale')
    fake.set({ file: { activeId: 'a', sidecars: [a, b] }, activeSidecar: a, mode: 'remote', connectionState: 'connecting' })
    fake.ops.switchActiveSidecar.mockResolvedValue(undefined)
    fake.ops.removePairedSidecar.mockRejectedValue(new Error('failed to write x: denied'))
    render(<RemoteSidecarsSection />)
    const backendBox = document.querySelector('[data-remote-backend]') as HTMLElement
    expect(backendBox.textContent).toContain('a.example')
    expect(backendBox.textContent).toContain('via relay')
    expect(backendBox.textContent).toContain('Connecting')
    const rows = [...document.querySelectorAll('[data-sidecar-id]')] as HTMLElement[]
    expect(rows.map((r) => r.textContent?.includes('Active'))).toEqual([true, false])
    expect(rows[1].textContent).toContain('direct')

    await user.click(screen.getByRole('button', { name: 'Connect' }))
    expect(fake.ops.switchActiveSidecar).toHaveBeenLastCalledWith('b')
    await user.click(screen.getByRole('button', { name: 'Active' }))
    expect(fake.ops.switchActiveSidecar).toHaveBeenLastCalledWith('a')
    await user.click(screen.getByRole('button', { name: 'Use local' }))
    expect(fake.ops.switchActiveSidecar).toHaveBeenLastCalledWith(null)
    await user.click(screen.getByRole('button', { name: 'Retry' }))
    expect(fake.ops.reconnectActiveSidecar).toHaveBeenCalledTimes(1)
    await user.click(screen.getAllByRole('button', { name: 'Remove' })[1])
    expect(fake.ops.removePairedSidecar).toHaveBeenCalledWith('b')
    expect((await screen.findByRole('alert')).textContent).toBe('failed to write x: denied')
  })

  it('the local backend box and the empty list', () => {
    fake.set({ connectionState: 'error', error: 'Local sidecar connection failed' })
    render(<RemoteSidecarsSection />)
    const backendBox = document.querySelector('[data-remote-backend]') as HTMLElement
    expect(backendBox.textContent).toContain('Local sidecar')
    expect(backendBox.textContent).toContain('Using the sidecar running on this computer.')
    expect(backendBox.textContent).toContain('Error')
    expect(screen.queryByRole('button', { name: 'Use local' })).toBeNull()
    expect(screen.getByText('No remote sidecars paired yet.')).toBeTruthy()
    expect(screen.getByRole('alert').textContent).toBe('Local sidecar connection failed')
  })
})
