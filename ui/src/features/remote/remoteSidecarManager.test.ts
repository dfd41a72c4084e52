// @vitest-environment node
// The manager against a fake remote sidecar and a fake relay on loopback (libsodium on their side),
// a test backend standing in for the local sidecar, and the real Bridge, local transport and store.
import sodium from 'libsodium-wrappers'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { Bridge } from '../../lib/protocol'
import { LocalTransport, setTransportMode } from '../../lib/transport'
import { createAppStore, type AppStore } from '../../store'
import { clientSocket, startBackend, startFakeRelay, startFakeRemoteSidecar } from '../../../../testing/fake-remote/index.js'
import { FakeShellFiles } from '../../testing/fakeShellFiles'
import { WAIT_LIMIT_MS } from '../../testing/waitLimit'
import { mergeEntry } from './pairing/pairedSidecarEntry'
import { LAN_INVITE_REFUSED } from './pairing/pairWithSidecar'
import { createRemoteSidecarManager, type RemoteSidecarManager } from './remoteSidecarManager'

type Remote = Awaited<ReturnType<typeof startFakeRemoteSidecar>>
type Relay = Awaited<ReturnType<typeof startFakeRelay>>
type Backend = Awaited<ReturnType<typeof startBackend>>

let localBackend: Backend
let remote: Remote
let relay: Relay
beforeAll(async () => {
  await sodium.ready
  localBackend = await startBackend({ port: 0, quiet: true, script: { config: { who: 'local' } } })
  remote = await startFakeRemoteSidecar({ backend: { script: { config: { who: 'remote' } } } })
  relay = await startFakeRelay()
  await remote.attachToRelay(relay.url)
})
afterAll(async () => {
  await remote?.close()
  await relay?.close()
  await localBackend?.close()
})

let shell: FakeShellFiles
let bridge: Bridge
let local: LocalTransport
let store: AppStore
let manager: RemoteSidecarManager
let resets = 0
// Node has no WebSocket of its own here; ws speaks the same interface.
const socket = (url: string) => clientSocket(url) as unknown as WebSocket

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
  // the pairing name carries the platform; pin it, as only some runtimes have a navigator
  vi.stubGlobal('navigator', { platform: 'Linux x86_64' })
  setTransportMode('local')
  remote.pairReply = 'confirm'
  remote.phones.clear()
  shell = new FakeShellFiles()
  bridge = new Bridge()
  local = new LocalTransport(localBackend.port, {
    bridge,
    createSocket: (url) => socket(url.replace('localhost', '127.0.0.1')),
  })
  store = createAppStore({
    bridge,
    transport: local,
    storage: null,
    toast: { info: () => null, warning: () => null, error: () => null },
    t: (key) => key,
    hasTranslation: () => false,
    openSettings: () => {},
  })
  resets = 0
  manager = createRemoteSidecarManager({
    invoke: shell.invoke,
    localTransport: local,
    bridge,
    resetBackendScopedState: () => {
      resets++
      store.actions.resetBackendScopedState()
    },
    socket: { createSocket: socket },
  })
})
afterEach(async () => {
  await manager.switchActiveSidecar(null).catch(() => {})
  local.disconnect()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

const config = () => store.getState().config as { who?: string } | null
const snap = () => manager.getState()

async function until(check: () => boolean, what: string, ms = WAIT_LIMIT_MS): Promise<void> {
  const end = Date.now() + ms
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 10))
  }
}

// The desktop's two public keys, derived by libsodium from the secret the manager created.
function desktopKeys(secretHex: string) {
  const m = sodium.from_hex(secretHex)
  const b64 = (b: Uint8Array) => sodium.to_base64(b, sodium.base64_variants.ORIGINAL)
  return {
    content: b64(sodium.crypto_scalarmult_base(sodium.crypto_kdf_derive_from_key(32, 2, 'kovacont', m))),
    auth: b64(sodium.crypto_sign_seed_keypair(sodium.crypto_kdf_derive_from_key(32, 1, 'kovaauth', m)).publicKey),
  }
}

describe('direct route', () => {
  it('pairs after creating a master secret, connects encrypted and fills the store from the remote sidecar', async () => {
    await manager.start()
    await until(() => config()?.who === 'local', 'the local configuration')
    const before = { pairs: remote.pairRequests.length, tokens: remote.tokens.length, received: remote.received.length }

    const seen: string[] = []
    const off = manager.subscribe(() => {
      const { pairingStatus, mode, connectionState } = snap()
      const line = `${pairingStatus} ${mode} ${connectionState}`
      if (seen.at(-1) !== line) seen.push(line)
    })
    const entry = await manager.pairRemoteSidecarFromInput(remote.link(remote.invite('tailscale')))
    await until(() => snap().connectionState === 'connected', 'connected')
    off()
    expect(seen).toEqual([
      'initializing local connected',
      'connecting local connected',
      'done local connected',
      'done local disconnected',
      'done remote connecting',
      'done remote connected',
    ])
    expect(shell.secret).toMatch(/^[0-9a-f]{64}$/)
    const keys = desktopKeys(shell.secret ?? '')
    expect(remote.pairRequests.slice(before.pairs)).toEqual([
      `{"type":"pair","pairingToken":"${remote.pairingToken}","phoneContentPubKey":"${keys.content}","phoneAuthPubKey":"${keys.auth}","phoneName":"Kova Desktop (Linux x86_64)"}`,
    ])
    expect(snap().pairingStatus).toBe('done')
    expect(resets).toBe(1)
    expect(shell.list).toEqual({
      activeId: entry.id,
      sidecars: [
        {
          id: entry.id,
          name: `127.0.0.1:${remote.port}`,
          routeType: 'tailscale',
          endpoint: remote.endpoint,
          sidecarDeviceId: remote.deviceId,
          sidecarContentPubKey: remote.contentPubKey,
          pairedAt: entry.pairedAt,
          // written once the encrypted connection is up, which may already have happened
          ...((shell.list as { sidecars?: { sessionKeyEstablishedAt?: string }[] } | null)?.sidecars?.[0]?.sessionKeyEstablishedAt
            ? { sessionKeyEstablishedAt: expect.any(String) }
            : {}),
        },
      ],
    })

    await until(() => config()?.who === 'remote', 'the remote configuration')
    expect(snap()).toMatchObject({ mode: 'remote', connectionState: 'connected', error: null, activeSidecar: { id: entry.id } })
    expect(local.getState()).toBe('connected')
    const tokens = remote.tokens.slice(before.tokens)
    expect(tokens).toHaveLength(1)
    expect(tokens[0].token.payload.publicKey).toBe(keys.auth)
    // every frame the desktop sent was an envelope or a clear heartbeat
    for (const text of remote.received.slice(before.received)) {
      expect(text === '{"type":"heartbeat"}' || /^\{"t":"encrypted","c":"[A-Za-z0-9+/=]+"\}$/.test(text)).toBe(true)
    }
    expect(remote.inner.map((f: { channel?: string }) => f.channel)).toEqual(expect.arrayContaining(['mcp.list', 'skills.list', 'personas.list']))
    await until(
      () => (shell.list as { sidecars: Array<{ sessionKeyEstablishedAt?: string }> }).sidecars[0].sessionKeyEstablishedAt !== undefined,
      'the session time',
    )

    // a dropped connection comes back after the first retry delay, with a fresh token
    // The states as they come: "disconnected" lasts only the retry delay.
    const states: string[] = []
    const offStates = manager.subscribe(() => void states.push(snap().connectionState))
    const t0 = Date.now()
    remote.dropConnections()
    await until(() => states.includes('disconnected'), 'the drop')
    await until(() => states.lastIndexOf('connected') > states.indexOf('disconnected'), 'the reconnect')
    offStates()
    expect(Date.now() - t0).toBeGreaterThanOrEqual(900)
    const again = remote.tokens.slice(before.tokens)
    expect(again).toHaveLength(2)
    expect(again[1].raw).not.toBe(again[0].raw)

    // back to the local sidecar
    await manager.switchActiveSidecar(null)
    await until(() => config()?.who === 'local', 'the local configuration again')
    expect(snap()).toMatchObject({ mode: 'local', activeSidecar: null, connectionState: 'connected' })
    expect((shell.list as { activeId: unknown }).activeId).toBeNull()

    // nothing logged holds a token or the secret
    const logged = JSON.stringify([...vi.mocked(console.warn).mock.calls, ...vi.mocked(console.log).mock.calls].map((args) => args.map(String)))
    expect(logged).not.toContain('auth=')
    expect(logged).not.toContain(shell.secret)
  })

  it.each([
    [{ pairError: 'invalid_token' }, 'Invalid or expired pairing token'],
    [{ pairError: 'busy' }, 'Pairing failed'],
    [{ clearError: 'Pairing is closed' }, 'Pairing is closed'],
  ])('a refused pairing (%j) ends in "error" with %s and stores nothing', async (reply, message) => {
    remote.pairReply = reply
    await expect(manager.pairRemoteSidecar(remote.invite('tunnel'))).rejects.toThrow(message)
    expect(snap()).toMatchObject({ pairingStatus: 'error', error: message })
    expect(shell.writes).toEqual([])
  })

  it('a silent peer ends the pairing with "Pairing timeout"', async () => {
    const quick = createRemoteSidecarManager({
      invoke: shell.invoke,
      localTransport: local,
      bridge,
      resetBackendScopedState: () => {},
      pairingTimeoutMs: 300,
      socket: { createSocket: socket },
    })
    remote.pairReply = 'silent'
    await expect(quick.pairRemoteSidecar(remote.invite('tailscale'))).rejects.toMatchObject({ message: 'Pairing timeout', errorType: 'timeout' })
    expect(quick.getState()).toMatchObject({ pairingStatus: 'error', error: 'Pairing timeout' })
    expect(shell.writes).toEqual([])
  })

  it.each([
    ['a lan invitation', () => JSON.stringify({ ...remote.invite('tailscale'), routeType: 'lan' }), LAN_INVITE_REFUSED],
    ['text that is neither link nor JSON', () => 'hello', 'Invalid PairingInfo: malformed JSON'],
    ['a key of the wrong length', () => JSON.stringify({ ...remote.invite('tailscale'), contentPubKey: 'AAAA' }), 'bad p size'],
  ])('%s is refused without a pairing socket', async (_name, input, message) => {
    const before = remote.pairRequests.length
    await expect(manager.pairRemoteSidecarFromInput(input())).rejects.toThrow(message)
    expect(remote.pairRequests.length).toBe(before)
    expect(shell.writes).toEqual([])
  })
})

describe('relay route', () => {
  it('pairs and connects through the relay, follows the sidecar going offline and back', async () => {
    await manager.start()
    const entry = await manager.pairRemoteSidecar(remote.invite('relay', relay.url))
    expect(entry).toMatchObject({ routeType: 'relay', endpoint: relay.url, relayUrl: relay.url })
    await until(() => config()?.who === 'remote', 'the remote configuration')
    const phoneUrl = new URL(relay.phoneUrls.at(-1) ?? '', 'ws://x')
    expect(phoneUrl.pathname).toBe(`/ws/${remote.deviceId}`)
    expect(phoneUrl.searchParams.get('role')).toBe('phone')
    for (const text of relay.fromPhones) {
      const frame = JSON.parse(text) as { type?: string; to?: string; payload?: string }
      if (frame.type === 'heartbeat') continue
      expect(Object.keys(frame)).toEqual(['to', 'payload'])
      expect(frame.to).toBe('desktop')
    }

    // garbage, clear protocol frames and a flood from the relay reach nothing
    const configBefore = config()
    relay.toPhones('not json at all')
    relay.toPhones(JSON.stringify({ kind: 'event', channel: 'config.onConfig', data: { who: 'forged' } }))
    relay.toPhones(JSON.stringify({ from: 'desktop', payload: JSON.stringify({ kind: 'event', channel: 'config.onConfig', data: { who: 'forged' } }) }))
    relay.toPhones(JSON.stringify({ from: 'desktop', payload: JSON.stringify({ t: 'encrypted', c: 'A'.repeat(80) }) }))
    for (let i = 0; i < 2000; i++) relay.toPhones(`{"flood":${i}}`)
    // A frame of the sidecar's own comes after them on the same socket: once it is in, they were read.
    remote.backend.pushEvent('session.onListUpdated', { sessions: [{ sessionId: 'after-the-flood', cwd: '/w', agentType: 'claude', title: 'Marker' }] })
    await until(() => store.getState().sessions.list.some((x) => x.sessionId === 'after-the-flood'), 'the frame after the flood')
    expect(config()).toBe(configBefore)
    expect(snap().connectionState).toBe('connected')

    const stamps: string[] = []
    const stamp = () => (shell.list as { sidecars: Array<{ sessionKeyEstablishedAt?: string }> }).sidecars[0].sessionKeyEstablishedAt
    await until(() => stamp() !== undefined, 'the first session time')
    stamps.push(stamp() ?? '')
    await remote.detachFromRelay()
    await until(() => snap().connectionState === 'disconnected', 'offline')
    expect(local.getState()).toBe('disconnected')
    await new Promise((r) => setTimeout(r, 5))
    await remote.attachToRelay(relay.url)
    await until(() => snap().connectionState === 'connected', 'online again')
    await until(() => stamp() !== stamps[0], 'a new session time')
    await until(() => config()?.who === 'remote', 'the remote configuration again')
  })
})

describe('the paired list', () => {
  it('pairing the same sidecar through another route keeps one entry, its id and name', async () => {
    await manager.start()
    const first = await manager.pairRemoteSidecar(remote.invite('tailscale'))
    const second = await manager.pairRemoteSidecar(remote.invite('relay', relay.url))
    const list = shell.list as { activeId: string; sidecars: Array<Record<string, unknown>> }
    expect(list.sidecars).toHaveLength(1)
    expect(second.id).toBe(first.id)
    expect(second.name).toBe(first.name)
    expect(list.sidecars[0]).toMatchObject({ routeType: 'relay', endpoint: relay.url, relayUrl: relay.url })
    expect(list.activeId).toBe(first.id)
  })

  it('a list that fails to read is shown, the page stays local, and it is never written over', async () => {
    shell.readError = 'failed to parse /home/u/.kova/desktop-paired-sidecars.json: bad'
    await manager.start()
    expect(snap().error).toBe(shell.readError)
    expect(snap().listError).toBe(shell.readError)
    await expect(manager.pairRemoteSidecar(remote.invite('tailscale'))).rejects.toThrow('failed to parse')
    await expect(manager.removePairedSidecar('x')).rejects.toThrow('failed to parse')
    // "Use local" needs no write: an unreadable list names no active entry for the next start.
    await manager.switchActiveSidecar(null)
    expect(shell.writes).toEqual([])
    expect(snap()).toMatchObject({ mode: 'local', error: shell.readError, listError: shell.readError })
  })

  it('a new list in place of an unreadable one is written empty, and pairing works again', async () => {
    shell.readError = 'failed to parse /home/u/.kova/desktop-paired-sidecars.json: bad'
    await manager.start()
    await manager.startNewList()
    expect(shell.backups).toHaveLength(1)
    expect(shell.writes).toEqual([{ activeId: null, sidecars: [] }])
    expect(snap()).toMatchObject({ listError: null, error: null, file: { activeId: null, sidecars: [] } })
    const entry = await manager.pairRemoteSidecar(remote.invite('tailscale'))
    expect(shell.list).toMatchObject({ activeId: entry.id, sidecars: [{ id: entry.id }] })
  })

  it('a list that reads again by the time a new one is asked for is kept', async () => {
    shell.readError = 'failed to read /home/u/.kova/desktop-paired-sidecars.json: busy'
    await manager.start()
    const kept = mergeEntry({ activeId: null, sidecars: [] }, remote.invite('tailscale'), 'now').entry
    shell.readError = null
    shell.list = { activeId: null, sidecars: [kept] }
    await manager.startNewList()
    expect(shell.writes).toEqual([])
    expect(snap()).toMatchObject({ listError: null, error: null, file: { sidecars: [kept] } })
  })

  it('a stored entry that cannot connect fails the start but not "Use local" or "Remove"', async () => {
    const broken = { ...mergeEntry({ activeId: null, sidecars: [] }, { ...remote.invite('tailscale'), contentPubKey: 'AAAA' }, 'now').entry }
    shell.list = { activeId: broken.id, sidecars: [broken] }
    shell.secret = '22'.repeat(32)
    await expect(manager.start()).rejects.toThrow('bad p size')
    expect(snap()).toMatchObject({ mode: 'remote', connectionState: 'error', error: 'bad p size' })
    await manager.switchActiveSidecar(null)
    expect(snap().mode).toBe('local')
    await manager.removePairedSidecar(broken.id)
    expect(shell.list).toEqual({ activeId: null, sidecars: [] })
  })

  it('pairing while a broken stored entry is active does not go through it, and a failed pairing keeps the local sidecar', async () => {
    const invite = { ...remote.invite('tailscale'), deviceId: 'old-device', contentPubKey: 'AAAA' }
    const broken = mergeEntry({ activeId: null, sidecars: [] }, invite, 'now').entry
    shell.list = { activeId: broken.id, sidecars: [broken] }
    shell.secret = '22'.repeat(32)
    await expect(manager.start()).rejects.toThrow('bad p size')
    // The root provider's fallback.
    setTransportMode('local')
    local.connect()
    await until(() => snap().mode === 'local' && snap().connectionState === 'connected' && config()?.who === 'local', 'the local sidecar')

    remote.pairReply = { pairError: 'invalid_token' }
    await expect(manager.pairRemoteSidecar(remote.invite('tailscale'))).rejects.toThrow('Invalid or expired pairing token')
    expect(snap()).toMatchObject({ mode: 'local', connectionState: 'connected', pairingStatus: 'error' })
    expect(local.getState()).toBe('connected')
    expect(shell.writes).toEqual([])

    remote.pairReply = 'confirm'
    const entry = await manager.pairRemoteSidecar(remote.invite('tailscale'))
    await until(() => snap().connectionState === 'connected' && config()?.who === 'remote', 'the new remote sidecar')
    expect(snap()).toMatchObject({ mode: 'remote', activeSidecar: { id: entry.id }, pairingStatus: 'done', error: null })
    expect(shell.list).toMatchObject({ activeId: entry.id, sidecars: [{ id: broken.id }, { id: entry.id }] })
  })

  it('switching to an unknown id fails before anything is written', async () => {
    await manager.start()
    await expect(manager.switchActiveSidecar('nope')).rejects.toThrow('Remote sidecar not found')
    expect(shell.writes).toEqual([])
  })

  it('overlapping writes are applied one after another to the latest list', async () => {
    const a = mergeEntry({ activeId: null, sidecars: [] }, { ...remote.invite('tailscale'), deviceId: 'a' }, 't').entry
    const b = mergeEntry({ activeId: null, sidecars: [] }, { ...remote.invite('tailscale'), deviceId: 'b' }, 't').entry
    const c = mergeEntry({ activeId: null, sidecars: [] }, { ...remote.invite('tailscale'), deviceId: 'c' }, 't').entry
    shell.list = { activeId: null, sidecars: [a, b, c] }
    await manager.start()
    await Promise.all([manager.removePairedSidecar(a.id), manager.removePairedSidecar(b.id)])
    expect(shell.list).toEqual({ activeId: null, sidecars: [c] })
    expect(snap().file.sidecars.map((s) => s.id)).toEqual([c.id])
  })

  it('removing the active entry goes back to the local sidecar and clears the backend state', async () => {
    await manager.start()
    const entry = await manager.pairRemoteSidecar(remote.invite('tailscale'))
    await until(() => config()?.who === 'remote', 'the remote configuration')
    resets = 0
    await manager.removePairedSidecar(entry.id)
    expect(resets).toBe(1)
    expect(shell.list).toEqual({ activeId: null, sidecars: [] })
    await until(() => config()?.who === 'local', 'the local configuration')
  })
})

describe('switching', () => {
  it('two switches in quick succession: the second wins, the first transport is let go', async () => {
    const a = mergeEntry({ activeId: null, sidecars: [] }, { ...remote.invite('tailscale'), deviceId: 'quick-a' }, 't').entry
    const b = mergeEntry({ activeId: null, sidecars: [] }, { ...remote.invite('tailscale'), deviceId: 'quick-b' }, 't').entry
    shell.list = { activeId: null, sidecars: [a, b] }
    await manager.start()
    // the remote sidecar knows this desktop from an earlier pairing
    await manager.pairRemoteSidecar(remote.invite('tailscale'))
    const first = manager.switchActiveSidecar(a.id)
    const second = manager.switchActiveSidecar(b.id)
    await Promise.all([first, second])
    await until(() => snap().connectionState === 'connected', 'connected')
    expect(snap().activeSidecar?.id).toBe(b.id)
    expect((shell.list as { activeId: string }).activeId).toBe(b.id)
    await new Promise((r) => setTimeout(r, 300))
    expect(snap()).toMatchObject({ mode: 'remote', connectionState: 'connected', activeSidecar: { id: b.id } })
  })
})

describe('pending invitations', () => {
  it('are counted from 1 and cleared only by their own id', () => {
    const a = manager.queueRemoteSidecarInvite('kova-pair://a')
    const b = manager.queueRemoteSidecarInvite('kova-pair://b')
    expect([a.id, b.id]).toEqual([1, 2])
    manager.clearPendingRemoteSidecarInvite(a.id)
    expect(snap().pendingInvite?.id).toBe(2)
    manager.clearPendingRemoteSidecarInvite()
    expect(snap().pendingInvite).toBeNull()
  })
})
