import { useSyncExternalStore } from 'react'
import { createStore } from '../../lib/store'
import { invoke } from '../../shell'
import {
  getTransportMode,
  localTransport,
  onTransportModeChange,
  setTransportMode,
  type TransportMode,
  type TransportState,
} from '../../lib/transport'

export interface PairedSidecar {
  id: string
  name: string
  routeType: string
  endpoint: string
  relayUrl?: string
  sidecarDeviceId: string
  sidecarContentPubKey: string
  sessionKeyEstablishedAt?: string
  pairedAt: string
}

export interface PairedSidecarsFile {
  activeId: string | null
  sidecars: PairedSidecar[]
}

export interface RemoteSidecarInvite {
  id: number
  input: string
  receivedAt: string
}

export interface RemoteSidecarSnapshot {
  file: PairedSidecarsFile
  activeSidecar: PairedSidecar | null
  mode: TransportMode
  connectionState: TransportState
  pairingStatus: 'idle' | 'initializing' | 'connecting' | 'done' | 'error'
  error: string | null
  pendingInvite: RemoteSidecarInvite | null
}

const store = createStore<RemoteSidecarSnapshot>({
  file: { activeId: null, sidecars: [] },
  activeSidecar: null,
  mode: getTransportMode(),
  connectionState: localTransport.getState(),
  pairingStatus: 'idle',
  error: null,
  pendingInvite: null,
})
let startMemo: Promise<void> | null = null
let inviteCounter = 0

function update(changes: Partial<RemoteSidecarSnapshot>): void {
  store.setState(changes)
}

localTransport.onStateChange((state) => update({ connectionState: state }))
onTransportModeChange((mode) => update({ mode }))

export function getRemoteSidecarSnapshot(): RemoteSidecarSnapshot {
  return store.getSnapshot()
}

export function subscribeRemoteSidecars(listener: () => void): () => void {
  return store.subscribe(() => listener())
}

function messageOf(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'string' && error) return error
  return fallback
}

export function normalizeFile(value: unknown): PairedSidecarsFile {
  const raw = (typeof value === 'object' && value !== null ? value : {}) as Partial<PairedSidecarsFile>
  const sidecars = (Array.isArray(raw.sidecars) ? raw.sidecars : []).filter(
    (s): s is PairedSidecar => typeof s === 'object' && s !== null && s.routeType !== 'lan',
  )
  const activeId = typeof raw.activeId === 'string' && sidecars.some((s) => s.id === raw.activeId) ? raw.activeId : null
  return { activeId, sidecars }
}

async function readFile(): Promise<PairedSidecarsFile> {
  try {
    return normalizeFile(await invoke('read_paired_sidecars'))
  } catch (error) {
    update({ error: messageOf(error, 'Failed to read paired sidecars') })
    return { activeId: null, sidecars: [] }
  }
}

function connectLocal(): void {
  setTransportMode('local')
  update({ mode: 'local', activeSidecar: null, connectionState: localTransport.getState(), error: null })
  localTransport.connect(true)
}

// Remote transports are not part of this build: an active remote entry ends in a failed start,
// after which the caller falls back to the local sidecar.
function connectRemote(entry: PairedSidecar): never {
  localTransport.disconnect()
  setTransportMode('remote')
  localTransport.publishExternalState('connecting')
  update({ mode: 'remote', activeSidecar: entry, connectionState: 'connecting', error: null })
  const message = 'Failed to prepare remote transport'
  localTransport.publishExternalState('error')
  update({ mode: 'remote', activeSidecar: entry, connectionState: 'error', error: message })
  throw new Error(message)
}

async function runStart(): Promise<void> {
  const file = await readFile()
  const active = file.sidecars.find((s) => s.id === file.activeId) ?? null
  update({ file, activeSidecar: active })
  if (active) connectRemote(active)
  else connectLocal()
}

export function startRemoteSidecarManager(): Promise<void> {
  if (!startMemo) {
    startMemo = runStart().catch((error: unknown) => {
      startMemo = null
      throw error
    })
  }
  return startMemo
}

export function queueRemoteSidecarInvite(input: string): RemoteSidecarInvite {
  const invite: RemoteSidecarInvite = { id: ++inviteCounter, input, receivedAt: new Date().toISOString() }
  update({ pendingInvite: invite, error: null })
  return invite
}

export function clearPendingRemoteSidecarInvite(id?: number): void {
  const pending = store.getSnapshot().pendingInvite
  if (!pending) return
  if (id !== undefined && pending.id !== id) return
  update({ pendingInvite: null })
}

export function useRemoteSidecarState(): RemoteSidecarSnapshot {
  return useSyncExternalStore(subscribeRemoteSidecars, getRemoteSidecarSnapshot)
}

export function useTransportMode(): TransportMode {
  return useSyncExternalStore(onTransportModeChange, getTransportMode)
}

export const remoteSidecarManager = {
  start: startRemoteSidecarManager,
  queueRemoteSidecarInvite,
  clearPendingRemoteSidecarInvite,
  getSnapshot: getRemoteSidecarSnapshot,
  subscribe: subscribeRemoteSidecars,
  useRemoteSidecarState,
  useTransportMode,
}
