// What every slice of the application store works on: the state, its dependencies and the
// bookkeeping shared between slices.
import type { Bridge } from '../lib/protocol/bridge'
import type { ChannelDescriptor } from '../lib/protocol/frames'
import { createStore } from '../lib/store'
import type { TransportState } from '../lib/transport/localTransport'
import type { ChannelActions } from './channelSlice'
import type { ConnectionActions } from './connectionSlice'
import type { IntegrationActions } from './integrationsSlice'
import type { ChatMessage } from './messageTypes'
import type { StorePeers } from './peers'
import type { PermissionActions } from './permissionsSlice'
import type { KeyValueStorage } from './safeStorage'
import type { SessionActions } from './sessionsSlice'
import type { UiActions } from './uiSlice'
import type { AppState, SessionInitState } from './storeTypes'
import { errorMessage } from '../lib/errorMessage'

export interface ToastApi {
  info(title: string, options?: Record<string, unknown>): unknown
  warning(title: string, options?: Record<string, unknown>): unknown
  error(title: string, options?: Record<string, unknown>): unknown
}

export interface TransportLike {
  onStateChange(listener: (state: TransportState) => void): () => void
  disconnect(): void
  // Disconnects and stays down, whoever asks to connect, until resume(): a fatal sidecar error.
  halt(): void
  getState(): TransportState
}

export type Translate = (key: string, options?: Record<string, unknown>) => string

export interface AppStoreDeps {
  bridge: Bridge
  transport: TransportLike
  storage: KeyValueStorage | null
  toast: ToastApi
  t: Translate
  hasTranslation: (key: string) => boolean
  openSettings: (tab?: string) => void
  // Shell events (sidecar:error); absent outside the desktop shell.
  listenShell?: (event: string, handler: (payload: unknown) => void) => void
  randomId?: () => string
  now?: () => number
  peers?: StorePeers
}

export type AppActions = ConnectionActions & SessionActions & ChannelActions & PermissionActions & IntegrationActions & UiActions

export interface StoreCore {
  deps: Required<Omit<AppStoreDeps, 'listenShell' | 'peers'>> & Pick<AppStoreDeps, 'listenShell'>
  peers: StorePeers
  get(): AppState
  // The update returns the whole next state; returning the same state changes nothing.
  set(update: (state: AppState) => AppState): void
  subscribe(listener: () => void): () => void
  generation: number
  mcpToastShown: boolean
  // Ids of user messages typed here whose backend copy has not been seen yet.
  inFlightUserIds: Set<string>
  // Sessions whose memory was evicted while they stayed active; activating one again reloads it.
  evictedSessionIds: Set<string>
  keepLocal(message: ChatMessage): boolean
  mergeHistory(sessionId: string, fetched: ChatMessage[], hasMore?: boolean): void
  evictSessionState(sessionId: string): void
  ensureActiveSession(): void
  applyInitStates(states: Record<string, Partial<SessionInitState> | undefined> | null | undefined): void
  actions: AppActions
}

// The core without what the slices add to it (session helpers, actions).
export function createStoreCore(deps: StoreCore['deps'], peers: StorePeers, initial: AppState): StoreCore {
  const state = createStore(initial)
  return {
    deps,
    peers,
    generation: 0,
    mcpToastShown: false,
    inFlightUserIds: new Set<string>(),
    evictedSessionIds: new Set<string>(),
    get: state.getState,
    set: (update) => state.setState(update, true),
    subscribe: (listener) => state.subscribe(() => listener()),
  } as StoreCore
}

export { errorMessage }

export type EventData = Record<string, unknown>

// Backend events with a missing payload arrive as an empty object.
export function eventsOf(core: StoreCore) {
  const { bridge } = core.deps
  return <T = EventData>(channel: ChannelDescriptor, handler: (data: T) => void) =>
    bridge.on<T>(channel, (data) => handler((data ?? {}) as T))
}
