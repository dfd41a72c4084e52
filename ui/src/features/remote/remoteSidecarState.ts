// What the remote sidecar manager shows: the paired list, which backend is in use and how its
// connection goes, a pairing under way, an invite waiting for the user.
import type { Bridge } from '../../lib/protocol'
import { createStore, type Store } from '../../lib/store'
import type { TransportMode, TransportState } from '../../lib/transport'
import { errorMessageOr } from '../../lib/errorMessage'
import type { PairedSidecar, PairedSidecarsFile } from './pairing/pairedSidecarsFile'
import type { RemoteTransportDeps } from './transport/remoteTransport'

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

export interface LocalTransportLike {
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

// Every update reaches every listener, whether it changed anything or not.
export type RemoteSidecarState = Store<RemoteSidecarSnapshot>

export function createRemoteSidecarState(initial: RemoteSidecarSnapshot): RemoteSidecarState {
  return createStore(initial, { notifyUnchanged: true })
}

// A call to the shell whose failure is always an Error.
export type ShellCall = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>

export function asError(error: unknown, fallback: string): Error {
  return error instanceof Error ? error : new Error(errorMessageOr(error, fallback))
}

export function shellCall(invoke: RemoteSidecarDeps['invoke']): ShellCall {
  return async <T>(cmd: string, args?: Record<string, unknown>): Promise<T> => {
    try {
      return await invoke<T>(cmd, args)
    } catch (error) {
      throw asError(error, `${cmd} failed`)
    }
  }
}
