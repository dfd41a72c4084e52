// What every slice of the application store works on: the state, its dependencies, and the other
// slices' helpers. Each slice keeps its own bookkeeping.
import type { Bridge } from '../lib/protocol/bridge'
import type { ChannelDescriptor } from '../lib/protocol/frames'
import type { EventChannel, eventShapes } from '../lib/protocol/schemas'
import type { InferOutput } from 'valibot'
import { createStore } from '../lib/store'
import type { TransportState } from '../lib/transport/localTransport'
import type { StorePeers } from './peers'
import type { KeyValueStorage } from './safeStorage'
import type { AppActions, AppState, SliceHelpers } from './storeTypes'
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
  // A large session's messages left the page, or a long stream ended; absent outside the desktop shell.
  releaseMemory?: () => void
  randomId?: () => string
  now?: () => number
  peers?: StorePeers
}

export interface StoreBase {
  deps: Required<Omit<AppStoreDeps, 'listenShell' | 'releaseMemory' | 'peers'>> & Pick<AppStoreDeps, 'listenShell' | 'releaseMemory'>
  peers: StorePeers
  getState(): AppState
  // The update returns the whole next state; returning the same state changes nothing.
  set(update: (state: AppState) => AppState): void
  // The same, for a change that only the drawing shows (streamed fragments): the update is run
  // before the state is next read or set, and the listeners hear of it once a frame. The same
  // update given again before then runs once.
  setForFrame(update: (state: AppState) => AppState): void
  subscribe(listener: () => void): () => void
}

// What a slice is made with: the base and the other slices' helpers. A slice calls another's
// helpers only when it runs, not while it is made (the others may not be made yet).
export interface SliceCore extends StoreBase {
  slices: SliceHelpers
}

// What a slice's backend events work on: also every action of the store.
export interface StoreCore extends SliceCore {
  actions: AppActions
}

// Frames do not come while the page is hidden; listeners still hear of a change by then.
export const FRAME_FALLBACK_MS = 250

export function createStoreCore(deps: StoreBase['deps'], peers: StorePeers, initial: AppState): StoreBase {
  // `told` is what the listeners were last told of; `current` and the put-off updates may be ahead.
  const told = createStore(initial)
  let current = initial
  const putOff: Array<(state: AppState) => AppState> = []
  let frame: number | null = null
  let fallback: ReturnType<typeof setTimeout> | null = null
  const settle = () => {
    while (putOff.length > 0) current = putOff.shift()!(current)
    return current
  }
  const tell = () => {
    if (frame !== null) cancelAnimationFrame(frame)
    if (fallback !== null) clearTimeout(fallback)
    frame = null
    fallback = null
    told.setState(settle(), true)
  }
  return {
    deps,
    peers,
    getState: settle,
    set: (update) => {
      current = update(settle())
      tell()
    },
    setForFrame: (update) => {
      if (!putOff.includes(update)) putOff.push(update)
      if (fallback !== null) return
      if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(tell)
      fallback = setTimeout(tell, FRAME_FALLBACK_MS)
    },
    subscribe: (listener) => told.subscribe(() => listener()),
  }
}

export { errorMessage }

export type EventData = Record<string, unknown>

// What the Bridge hands on for a channel: its data as the channel's declared shape has it.
export type CheckedEvent<C extends string> = C extends EventChannel ? NonNullable<InferOutput<(typeof eventShapes)[C]>> : EventData

// Backend events with a missing payload arrive as an empty object.
export function eventsOf(core: StoreBase) {
  const { bridge } = core.deps
  return <C extends string>(channel: ChannelDescriptor & { readonly channel: C }, handler: (data: CheckedEvent<C>) => void) =>
    bridge.on(channel, (data) => handler((data ?? {}) as CheckedEvent<C>))
}
