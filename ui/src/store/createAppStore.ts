// The application store: one state, put together from its slices. Each slice declares its part of
// the state, its actions, its own bookkeeping and the backend events that change it; the core
// (storeCore.ts) is what they share.
import { createChannelSlice } from './channelSlice'
import { BACKEND_SCOPED_RESET_EVENT, backendScopedStorageKeys, createConnectionSlice } from './connectionSlice'
import { initialAppState } from './initialState'
import { createIntegrationsSlice } from './integrationsSlice'
import { createMessagesSlice } from './messagesSlice'
import { createPeers } from './peers'
import { createPermissionsSlice } from './permissionsSlice'
import { readKey, removeKey } from './safeStorage'
import { ACTIVE_SESSION_KEY, createSessionListSlice, type SessionListItem, type SessionUsage } from './sessionListSlice'
import { createStoreCore, type AppStoreDeps, type SliceCore, type StoreBase, type StoreCore } from './storeCore'
import type { AppActions, AppState, SliceHelpers, StoreActions } from './storeTypes'
import { SIDEBAR_COLLAPSED_KEY, createUiSlice } from './uiSlice'

export function createAppStore(input: AppStoreDeps) {
  const deps: StoreBase['deps'] = {
    randomId: () => crypto.randomUUID(),
    now: () => Date.now(),
    ...input,
  }
  const storage = deps.storage
  const initial = initialAppState(readKey(storage, ACTIVE_SESSION_KEY), readKey(storage, SIDEBAR_COLLAPSED_KEY) === 'true')
  const base = createStoreCore(deps, input.peers ?? createPeers(), initial)
  // Filled once every slice is made; slices read it only when they run.
  const slices = {} as SliceHelpers
  const sliceCore: SliceCore = { ...base, slices }

  const connection = createConnectionSlice(sliceCore)
  const sessionList = createSessionListSlice(sliceCore)
  const messages = createMessagesSlice(sliceCore)
  const channels = createChannelSlice(sliceCore)
  const permissions = createPermissionsSlice(sliceCore)
  const integrations = createIntegrationsSlice(sliceCore)
  const ui = createUiSlice(sliceCore)
  Object.assign(slices, {
    connection: connection.helpers,
    sessionList: sessionList.helpers,
    messages: messages.helpers,
    integrations: integrations.helpers,
  } satisfies SliceHelpers)

  const storeActions: StoreActions = {
    resetBackendScopedState() {
      connection.helpers.forgetBackend()
      integrations.helpers.forgetBackend()
      for (const key of backendScopedStorageKeys) removeKey(storage, key)
      base.peers.chatTabs?.clearAll()
      base.peers.terminals?.clearBackendScopedState()
      messages.helpers.forgetBackend()
      sessionList.helpers.forgetBackend()
      // The local sidecar's failure is not the backend's: it outlives a switch.
      base.set((state) => {
        const fresh = initialAppState(null, state.ui.sidebarCollapsed)
        return { ...fresh, ui: { ...fresh.ui, localSidecarError: state.ui.localSidecarError } }
      })
      if (typeof window !== 'undefined') window.dispatchEvent(new Event(BACKEND_SCOPED_RESET_EVENT))
    },
  }

  const actions: AppActions = {
    ...storeActions,
    ...connection.actions,
    ...sessionList.actions,
    ...messages.actions,
    ...channels.actions,
    ...permissions.actions,
    ...integrations.actions,
    ...ui.actions,
  }
  const core: StoreCore = { ...sliceCore, actions }

  const store = {
    getState: (): AppState => core.getState(),
    subscribe: (listener: () => void): (() => void) => core.subscribe(listener),
    actions,
    /** Raised on every connect and backend-scoped reset; late results of older values are dropped. */
    getGeneration: (): number => connection.helpers.generation(),
    ...channels.selectors,
    /** Lets the chat tabs and terminal stores register themselves. */
    peers: core.peers,
  }

  for (const slice of [connection, sessionList, messages, channels, permissions, integrations, ui]) slice.listen(core)
  return store
}

export type AppStore = ReturnType<typeof createAppStore>
export type { SessionListItem, SessionUsage }
