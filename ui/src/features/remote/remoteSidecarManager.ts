import { invoke as shellInvoke } from '../../shell'
import { bridge as defaultBridge } from '../../lib/protocol'
import { getTransportMode, localTransport as defaultLocalTransport, setRemoteReconnect } from '../../lib/transport'
import { useStore } from '../../lib/store'
import { appStore } from '../../store'
import { createMasterSecret } from './pairing/masterSecret'
import { activeOf, type PairedSidecarsFile } from './pairing/pairedSidecarsFile'
import { createPairedSidecarsStore } from './pairing/pairedSidecarsStore'
import { createInviteQueue } from './pairing/pairingInvites'
import { createPairing } from './pairing/pairWithSidecar'
import { createRemoteSidecarState, shellCall, type RemoteSidecarDeps, type RemoteSidecarSnapshot } from './remoteSidecarState'
import { createConnectionSwitcher } from './transport/connectionSwitcher'

// The paired sidecars and the switch between them and the local sidecar, put together: the stored
// list, the master secret, the connection switcher, pairing and invites share one state.
export function createRemoteSidecarManager(deps: RemoteSidecarDeps) {
  const state = createRemoteSidecarState({
    file: { activeId: null, sidecars: [] },
    activeSidecar: null,
    mode: getTransportMode(),
    connectionState: deps.localTransport.getState(),
    pairingStatus: 'idle',
    error: null,
    pendingInvite: null,
    listError: null,
  })
  const update = state.setState
  const call = shellCall(deps.invoke)
  const getMasterSecret = createMasterSecret(call)
  const list = createPairedSidecarsStore(call, state)
  const { connectLocal, connectRemote } = createConnectionSwitcher(deps, state, {
    getMasterSecret,
    listReadError: list.listReadError,
    recordConnectionTime: list.recordConnectionTime,
  })
  let startMemo: Promise<void> | null = null
  let startTried = false

  // The paired list read ahead of start(), together with the page's other start-up calls to the
  // shell (`answer`: that read, when the page's entry already asked); start() takes it instead of
  // reading again.
  let preloaded: Promise<PairedSidecarsFile> | null = null

  function preload(answer?: Promise<unknown>): void {
    if (startMemo || preloaded) return
    preloaded = list.readList(answer)
    preloaded.catch(() => {}) // start() reports it
  }

  async function runStart(): Promise<void> {
    const read = preloaded ?? list.readList()
    preloaded = null
    let file: PairedSidecarsFile
    try {
      file = await read
    } catch {
      update({ error: list.listReadError() })
      file = { activeId: null, sidecars: [] }
    }
    const active = activeOf(file)
    update({ file, activeSidecar: active })
    if (active) await connectRemote(active, false)
    else connectLocal(false)
  }

  function start(): Promise<void> {
    if (!startMemo) {
      startTried = true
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

  // A pairing waits for a start under way, but does not repeat one that failed: that would
  // disconnect the local sidecar the page fell back to, for a stored entry the new one replaces.
  async function startForPairing(): Promise<void> {
    try {
      await (startMemo ?? (startTried ? undefined : start()))
    } catch {
      // the pairing does not need the stored entry
    }
  }

  const pairing = createPairing(deps, state, {
    start: startForPairing,
    getMasterSecret,
    list,
    connectRemote: async (entry, clear) => {
      await connectRemote(entry, clear)
      // The newly paired entry is what a start would connect to now.
      startMemo ??= Promise.resolve()
    },
  })
  const invites = createInviteQueue(state)

  async function switchActiveSidecar(id: string | null): Promise<void> {
    await startTolerant()
    if (id === null) {
      try {
        await list.changeList((file) => ({ file: { ...file, activeId: null }, result: undefined }))
      } catch (error) {
        // A list that cannot be read names no active entry for the next start either, so the
        // local sidecar needs no write; a failed write of a readable list still fails.
        if (list.listReadError() === null) throw error
      }
      connectLocal(true)
      return
    }
    const entry = await list.changeList((file) => {
      const target = id === null ? null : (file.sidecars.find((s) => s.id === id) ?? null)
      if (id !== null && !target) throw new Error('Remote sidecar not found')
      return { file: { ...file, activeId: id }, result: target }
    })
    if (entry) await connectRemote(entry, true)
    else connectLocal(true)
  }

  async function removePairedSidecar(id: string): Promise<void> {
    await startTolerant()
    const wasActive = await list.changeList((file) => {
      const active = file.activeId === id
      return { file: { activeId: active ? null : file.activeId, sidecars: file.sidecars.filter((s) => s.id !== id) }, result: active }
    })
    const snapshot = state.getState()
    if (wasActive || (snapshot.mode === 'remote' && snapshot.activeSidecar?.id === id)) connectLocal(true)
  }

  // The way out of an unreadable list, once the user agreed: the shell keeps the old file as a
  // backup and an empty list takes its place. A list that reads again by now is kept as it is.
  function startNewList(): Promise<void> {
    return list.readOrReplaceList((file) => {
      update({ file, activeSidecar: activeOf(file), listError: null, error: null })
      const snapshot = state.getState()
      if (snapshot.mode === 'remote' && !file.sidecars.some((s) => s.id === snapshot.activeSidecar?.id)) connectLocal(true)
    })
  }

  function reconnectActiveSidecar(): void {
    const active = state.getState().activeSidecar
    if (!active) {
      deps.localTransport.connect(true)
      return
    }
    connectRemote(active, false).catch((error: unknown) => console.warn('[remote-sidecar] reconnect failed:', error))
  }

  return {
    start,
    preload,
    ...pairing,
    ...invites,
    switchActiveSidecar,
    removePairedSidecar,
    startNewList,
    reconnectActiveSidecar,
    getState: state.getState,
    subscribe: state.subscribe,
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
