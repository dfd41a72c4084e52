// The application store: one state, put together from its slices. Each slice holds its part's
// actions and the backend events that change it; the core (storeCore.ts) is what they share.
import { channelActions, channelSelectors, subscribeChannels } from './channelSlice'
import { connectionActions, subscribeConnection } from './connectionSlice'
import { initialAppState } from './initialState'
import { integrationActions, subscribeIntegrations } from './integrationsSlice'
import { createPeers } from './peers'
import { permissionActions, subscribePermissions } from './permissionsSlice'
import { readKey } from './safeStorage'
import { ACTIVE_SESSION_KEY, installSessionHelpers, sessionActions, subscribeSessions } from './sessionsSlice'
import { createStoreCore, type AppActions, type AppStoreDeps, type StoreCore } from './storeCore'
import type { AppState, SessionListItem, SessionUsage } from './storeTypes'
import { SIDEBAR_COLLAPSED_KEY, subscribeUi, uiActions } from './uiSlice'

export function createAppStore(input: AppStoreDeps) {
  const deps: StoreCore['deps'] = {
    randomId: () => crypto.randomUUID(),
    now: () => Date.now(),
    ...input,
  }
  const initial = initialAppState(readKey(deps.storage, ACTIVE_SESSION_KEY), readKey(deps.storage, SIDEBAR_COLLAPSED_KEY) === 'true')
  const core = createStoreCore(deps, input.peers ?? createPeers(), initial)
  installSessionHelpers(core)
  const actions: AppActions = {
    ...connectionActions(core),
    ...sessionActions(core),
    ...channelActions(core),
    ...permissionActions(core),
    ...integrationActions(core),
    ...uiActions(core),
  }
  core.actions = actions

  const store = {
    getState: (): AppState => core.get(),
    subscribe: (listener: () => void): (() => void) => core.subscribe(listener),
    actions,
    /** Raised on every connect and backend-scoped reset; late results of older values are dropped. */
    getGeneration: (): number => core.generation,
    ...channelSelectors(core),
    /** Lets the chat tabs and terminal stores register themselves. */
    peers: core.peers,
  }

  subscribeConnection(core)
  subscribeSessions(core)
  subscribeChannels(core)
  subscribePermissions(core)
  subscribeIntegrations(core)
  subscribeUi(core)
  return store
}

export type AppStore = ReturnType<typeof createAppStore>
export type { SessionListItem, SessionUsage }
