import nacl from 'tweetnacl'
import { invoke as shellInvoke } from '../../shell'
import { bridge as defaultBridge, type Bridge } from '../../lib/protocol'
import {
  getTransportMode,
  localTransport as defaultLocalTransport,
  setRemoteReconnect,
  setTransportMode,
  type TransportMode,
  type TransportState,
} from '../../lib/transport'
import { appStore } from '../../store'
import { parsePairingInfoInput, type PairingInfo } from './pairing/pairingInfo'
import { CryptoService } from './crypto/cryptoService'
import { bytesToHex } from './crypto/encoding'
import { PairingError, pairingName, performPairingHandshake } from './pairing/pairingHandshake'
import { activeOf, normalizeFile, type PairedSidecar, type PairedSidecarsFile } from './pairing/pairedSidecarsFile'
import { DirectTransport, RelayTransport, type RemoteTransport, type RemoteTransportDeps } from './transport/remoteTransport'
import { createStore, useStore } from '../../lib/store'
import { errorMessageOr } from '../../lib/errorMessage'

export interface RemoteSidecarInvite {
  id: number
  input: string
  receivedAt: string
}

export type PairingStatus = 'idle' | 'initializing' | 'connecting' | 'done' | 'error'

export interface RemoteSidecarSnapshot {
  file: PairedSidecarsFile
  activeSidecar: PairedSidecar | null
  mode: TransportMode
  connectionState: TransportState
  pairingStatus: PairingStatus
  error: string | null
  pendingInvite: RemoteSidecarInvite | null
  // Why the stored list could not be read, while it cannot; the card then offers a new list.
  listError: string | null
}

export const LAN_INVITE_REFUSED = 'LAN pairing invites are legacy-only. Use Tailscale, tunnel, or relay.'

interface LocalTransportLike {
  getState(): TransportState
  onStateChange(listener: (state: TransportState) => void): () => void
  connect(force?: boolean): void
  disconnect(): void
  publishExternalState(state: TransportState): void
}

export interface RemoteSidecarDeps {
  invoke: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>
  localTransport: LocalTransportLike
  bridge: Pick<Bridge, 'attach' | 'detach' | 'handleIncoming'>
  resetBackendScopedState: () => void
  socket?: RemoteTransportDeps
  pairingTimeoutMs?: number
}

function asError(error: unknown, fallback: string): Error {
  return error instanceof Error ? error : new Error(errorMessageOr(error, fallback))
}

export function normalizeMasterSecret(text: unknown): string {
  const hex = typeof text === 'string' ? text.trim().toLowerCase() : ''
  if (!/^[0-9a-f]{64}$/.test(hex)) throw new Error('Desktop master secret must be 64 hex characters')
  return hex
}

export function entryName(info: PairingInfo): string {
  try {
    const host = new URL(info.endpoint).host
    if (host) return host
  } catch {
    // falls through to the route's name
  }
  return `${info.routeType} sidecar`
}

function randomId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const b = nacl.randomBytes(16)
  b[6] = (b[6] & 0x0f) | 0x40
  b[8] = (b[8] & 0x3f) | 0x80
  const h = bytesToHex(b)
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`
}

// The stored entry for a new pairing; one already stored for the same sidecar keeps its identity.
export function mergeEntry(file: PairedSidecarsFile, info: PairingInfo, now: string): { file: PairedSidecarsFile; entry: PairedSidecar } {
  const index = file.sidecars.findIndex((s) => s.sidecarDeviceId === info.deviceId)
  const old = index >= 0 ? file.sidecars[index] : null
  const entry: PairedSidecar = {
    id: old?.id ?? randomId(),
    name: old?.name ? old.name : entryName(info),
    routeType: info.routeType,
    endpoint: info.endpoint,
    ...(info.routeType === 'relay' ? { relayUrl: info.relay || info.endpoint } : {}),
    sidecarDeviceId: info.deviceId,
    sidecarContentPubKey: info.contentPubKey,
    ...(old?.sessionKeyEstablishedAt !== undefined ? { sessionKeyEstablishedAt: old.sessionKeyEstablishedAt } : {}),
    pairedAt: now,
  }
  const sidecars = [...file.sidecars]
  if (index >= 0) sidecars[index] = entry
  else sidecars.push(entry)
  return { file: { activeId: entry.id, sidecars }, entry }
}

export function createRemoteSidecarManager(deps: RemoteSidecarDeps) {
  const local = deps.localTransport
  const sidecarState = createStore<RemoteSidecarSnapshot>({
    file: { activeId: null, sidecars: [] },
    activeSidecar: null,
    mode: getTransportMode(),
    connectionState: local.getState(),
    pairingStatus: 'idle',
    error: null,
    pendingInvite: null,
    listError: null,
  })
  const snapshot = sidecarState.getState
  let startMemo: Promise<void> | null = null
  let current: { transport: RemoteTransport; unsubscribe: Array<() => void> } | null = null
  let generation = 0
  let inviteCounter = 0
  let secretInFlight: Promise<string> | null = null
  let writeChain: Promise<unknown> = Promise.resolve()

  function update(changes: Partial<RemoteSidecarSnapshot>): void {
    sidecarState.setState(changes)
  }

  // Why the paired list could not be read; it stays on show until a read succeeds.
  let listReadError: string | null = null

  local.onStateChange((state) => {
    if (getTransportMode() !== 'local') return
    update({ mode: 'local', activeSidecar: null, connectionState: state, error: state === 'error' ? 'Local sidecar connection failed' : listReadError })
  })

  async function call<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
    try {
      return await deps.invoke<T>(cmd, args)
    } catch (error) {
      throw asError(error, `${cmd} failed`)
    }
  }

  async function loadOrCreateSecret(): Promise<string> {
    const stored = await call<string | null>('read_desktop_master_secret')
    if (stored !== null && stored !== undefined) return normalizeMasterSecret(stored)
    const hex = normalizeMasterSecret(bytesToHex(nacl.randomBytes(32)))
    await call('write_desktop_master_secret', { hex })
    return hex
  }

  // One creation at a time, so two callers never write two different secrets.
  function getMasterSecret(): Promise<string> {
    if (!secretInFlight) {
      secretInFlight = loadOrCreateSecret().finally(() => {
        secretInFlight = null
      })
    }
    return secretInFlight
  }

  // `answer`: the shell's answer to a read already under way.
  async function readList(answer?: Promise<unknown>): Promise<PairedSidecarsFile> {
    try {
      const raw = answer
        ? await answer.catch((error: unknown) => {
            throw asError(error, 'read_paired_sidecars failed')
          })
        : await call('read_paired_sidecars')
      const file = normalizeFile(raw)
      listReadError = null
      if (snapshot().listError !== null) update({ listError: null })
      return file
    } catch (error) {
      listReadError = errorMessageOr(error, 'Failed to read paired sidecars')
      update({ listError: listReadError })
      throw error
    }
  }

  // Writes run one after another, each on the list as stored at that moment; a list that cannot
  // be read is never replaced. The change returns the new list, or null to leave it unwritten.
  function changeList<R>(change: (file: PairedSidecarsFile) => { file: PairedSidecarsFile | null; result: R }): Promise<R> {
    const run = writeChain.then(async () => {
      const latest = await readList()
      const { file, result } = change(latest)
      if (file) {
        const normalized = normalizeFile(file)
        await call('write_paired_sidecars', { data: normalized })
        update({ file: normalized, activeSidecar: activeOf(normalized) })
      }
      return result
    })
    writeChain = run.catch(() => undefined)
    return run
  }

  function releaseRemote(): void {
    if (!current) return
    const { transport, unsubscribe } = current
    current = null
    for (const off of unsubscribe) off()
    deps.bridge.detach()
    transport.disconnect()
  }

  function connectLocal(clear: boolean): void {
    generation++
    releaseRemote()
    if (clear) deps.resetBackendScopedState()
    setTransportMode('local')
    update({ mode: 'local', activeSidecar: null, connectionState: local.getState(), error: listReadError })
    local.connect(true)
  }

  function recordConnectionTime(entry: PairedSidecar): void {
    const at = new Date().toISOString()
    const stamp = (file: PairedSidecarsFile) => ({
      ...file,
      sidecars: file.sidecars.map((s) => (s.id === entry.id ? { ...s, sessionKeyEstablishedAt: at } : s)),
    })
    changeList((file) => ({ file: file.sidecars.some((s) => s.id === entry.id) ? stamp(file) : null, result: undefined })).catch(
      (error: unknown) => {
        console.warn('[remote-sidecar] failed to persist session timestamp:', error)
        const { file: stored, activeSidecar } = snapshot()
        if (!stored.sidecars.some((s) => s.id === entry.id)) return
        const file = stamp(stored)
        const active = activeSidecar?.id === entry.id ? { ...activeSidecar, sessionKeyEstablishedAt: at } : activeSidecar
        update({ file, activeSidecar: active })
      },
    )
  }

  function makeTransport(entry: PairedSidecar, secret: string): RemoteTransport {
    if (entry.routeType === 'relay') {
      return new RelayTransport(
        {
          relayUrl: entry.relayUrl || entry.endpoint,
          remoteDeviceId: entry.sidecarDeviceId,
          remoteContentPubKey: entry.sidecarContentPubKey,
          masterSecretHex: secret,
        },
        deps.socket,
      )
    }
    return new DirectTransport(
      { endpoint: entry.endpoint, remoteContentPubKey: entry.sidecarContentPubKey, masterSecretHex: secret },
      deps.socket,
    )
  }

  async function connectRemote(entry: PairedSidecar, clear: boolean): Promise<void> {
    const gen = ++generation
    releaseRemote()
    local.disconnect()
    if (clear) deps.resetBackendScopedState()
    setTransportMode('remote')
    local.publishExternalState('connecting')
    update({ mode: 'remote', activeSidecar: entry, connectionState: 'connecting', error: null })
    const fail = (error: unknown): Error => {
      if (gen === generation) {
        releaseRemote()
        local.publishExternalState('error')
        update({ mode: 'remote', activeSidecar: entry, connectionState: 'error', error: errorMessageOr(error, 'Failed to prepare remote transport') })
      }
      return asError(error, 'Failed to prepare remote transport')
    }
    let transport: RemoteTransport
    try {
      transport = makeTransport(entry, await getMasterSecret())
    } catch (error) {
      throw fail(error)
    }
    if (gen !== generation) {
      transport.disconnect()
      return
    }
    const offMessage = transport.onMessage((frame) => {
      if (gen === generation) deps.bridge.handleIncoming(frame)
    })
    const offState = transport.onStateChange((state) => {
      if (gen !== generation) return
      if (state === 'connected') {
        deps.bridge.attach((text) => {
          try {
            transport.send(JSON.parse(text))
          } catch (error) {
            deps.bridge.detach()
            throw error
          }
        })
        recordConnectionTime(entry)
      } else {
        deps.bridge.detach()
        transport.clearQueue()
      }
      local.publishExternalState(state)
      update({ mode: 'remote', activeSidecar: entry, connectionState: state, error: state === 'error' ? 'Remote sidecar connection failed' : null })
    })
    current = { transport, unsubscribe: [offMessage, offState] }
    try {
      await transport.connect()
    } catch (error) {
      // A stored key that is not a key: the entry cannot be used, and the snapshot says why.
      throw fail(error)
    }
  }

  // The paired list read ahead of start(), together with the page's other start-up calls to the
  // shell (`answer`: that read, when the page's entry already asked); start() takes it instead of
  // reading again.
  let preloaded: Promise<PairedSidecarsFile> | null = null

  function preload(answer?: Promise<unknown>): void {
    if (startMemo || preloaded) return
    preloaded = readList(answer)
    preloaded.catch(() => {}) // start() reports it
  }

  async function runStart(): Promise<void> {
    const read = preloaded ?? readList()
    preloaded = null
    let file: PairedSidecarsFile
    try {
      file = await read
    } catch {
      update({ error: listReadError })
      file = { activeId: null, sidecars: [] }
    }
    const active = activeOf(file)
    update({ file, activeSidecar: active })
    if (active) await connectRemote(active, false)
    else connectLocal(false)
  }

  function start(): Promise<void> {
    if (!startMemo) {
      startMemo = runStart().catch((error: unknown) => {
        startMemo = null
        throw error
      })
    }
    return startMemo
  }

  // A broken stored entry must not keep the user from leaving it or removing it.
  async function startTolerant(): Promise<void> {
    try {
      await start()
    } catch {
      // the list is read again below
    }
  }

  async function pairRemoteSidecar(info: PairingInfo): Promise<PairedSidecar> {
    await start()
    let invite: PairingInfo
    try {
      invite = parsePairingInfoInput(JSON.stringify(info))
    } catch (error) {
      throw new PairingError(errorMessageOr(error, 'Invalid pairing invite'), 'invalid_invite')
    }
    if (invite.routeType === 'lan') throw new PairingError(LAN_INVITE_REFUSED, 'invalid_invite')
    update({ pairingStatus: 'initializing', error: null })
    let entry: PairedSidecar
    try {
      const secret = await getMasterSecret()
      const keys = new CryptoService()
      await keys.init(secret)
      keys.establishSessionKey(invite.contentPubKey)
      update({ pairingStatus: 'connecting' })
      await performPairingHandshake(invite, keys, pairingName(), {
        createSocket: deps.socket?.createSocket,
        timeoutMs: deps.pairingTimeoutMs,
      })
      const now = new Date().toISOString()
      entry = await changeList((file) => {
        const merged = mergeEntry(file, invite, now)
        return { file: merged.file, result: merged.entry }
      })
    } catch (error) {
      update({ pairingStatus: 'error', error: errorMessageOr(error, 'Pairing failed') })
      throw error
    }
    update({ pairingStatus: 'done', error: null })
    await connectRemote(entry, true)
    return entry
  }

  function pairRemoteSidecarFromInput(input: string): Promise<PairedSidecar> {
    let info: PairingInfo
    try {
      info = parsePairingInfoInput(input)
    } catch (error) {
      return Promise.reject(new PairingError(errorMessageOr(error, 'Invalid pairing invite'), 'invalid_invite'))
    }
    return pairRemoteSidecar(info)
  }

  async function switchActiveSidecar(id: string | null): Promise<void> {
    await startTolerant()
    if (id === null) {
      try {
        await changeList((file) => ({ file: { ...file, activeId: null }, result: undefined }))
      } catch (error) {
        // A list that cannot be read names no active entry for the next start either, so the
        // local sidecar needs no write; a failed write of a readable list still fails.
        if (listReadError === null) throw error
      }
      connectLocal(true)
      return
    }
    const entry = await changeList((file) => {
      const target = id === null ? null : (file.sidecars.find((s) => s.id === id) ?? null)
      if (id !== null && !target) throw new Error('Remote sidecar not found')
      return { file: { ...file, activeId: id }, result: target }
    })
    if (entry) await connectRemote(entry, true)
    else connectLocal(true)
  }

  async function removePairedSidecar(id: string): Promise<void> {
    await startTolerant()
    const wasActive = await changeList((file) => {
      const active = file.activeId === id
      return { file: { activeId: active ? null : file.activeId, sidecars: file.sidecars.filter((s) => s.id !== id) }, result: active }
    })
    if (wasActive || (snapshot().mode === 'remote' && snapshot().activeSidecar?.id === id)) connectLocal(true)
  }

  // The way out of an unreadable list, once the user agreed: the shell keeps the old file as a
  // backup and an empty list takes its place. A list that reads again by now is kept as it is.
  function startNewList(): Promise<void> {
    const run = writeChain.then(async () => {
      let file: PairedSidecarsFile
      try {
        file = await readList()
      } catch {
        file = { activeId: null, sidecars: [] }
        await call('write_paired_sidecars', { data: file })
        listReadError = null
      }
      update({ file, activeSidecar: activeOf(file), listError: null, error: null })
      if (snapshot().mode === 'remote' && !file.sidecars.some((s) => s.id === snapshot().activeSidecar?.id)) connectLocal(true)
    })
    writeChain = run.catch(() => undefined)
    return run
  }

  function reconnectActiveSidecar(): void {
    const active = snapshot().activeSidecar
    if (!active) {
      local.connect(true)
      return
    }
    connectRemote(active, false).catch((error: unknown) => console.warn('[remote-sidecar] reconnect failed:', error))
  }

  function queueRemoteSidecarInvite(input: string): RemoteSidecarInvite {
    const invite: RemoteSidecarInvite = { id: ++inviteCounter, input, receivedAt: new Date().toISOString() }
    update({ pendingInvite: invite, error: null })
    return invite
  }

  function clearPendingRemoteSidecarInvite(id?: number): void {
    const invite = snapshot().pendingInvite
    if (!invite) return
    if (id !== undefined && invite.id !== id) return
    update({ pendingInvite: null })
  }


  return {
    start,
    preload,
    pairRemoteSidecar,
    pairRemoteSidecarFromInput,
    queueRemoteSidecarInvite,
    clearPendingRemoteSidecarInvite,
    switchActiveSidecar,
    removePairedSidecar,
    startNewList,
    reconnectActiveSidecar,
    getState: sidecarState.getState,
    subscribe: sidecarState.subscribe,
    getMasterSecret,
  }
}

export type RemoteSidecarManager = ReturnType<typeof createRemoteSidecarManager>

export const remoteSidecarManager: RemoteSidecarManager = createRemoteSidecarManager({
  invoke: shellInvoke,
  localTransport: defaultLocalTransport,
  bridge: defaultBridge,
  resetBackendScopedState: () => appStore.actions.resetBackendScopedState(),
})

setRemoteReconnect(() => remoteSidecarManager.reconnectActiveSidecar())

export const getRemoteSidecarSnapshot = remoteSidecarManager.getState
export const queueRemoteSidecarInvite = remoteSidecarManager.queueRemoteSidecarInvite
export const clearPendingRemoteSidecarInvite = remoteSidecarManager.clearPendingRemoteSidecarInvite

export function useRemoteSidecarState(): RemoteSidecarSnapshot {
  return useStore(remoteSidecarManager)
}
