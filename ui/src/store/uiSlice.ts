// The main window's own state: whether the sidebar is folded, the banner that says the chat tabs'
// file was unreadable, and why the local sidecar gave up.
import { rpcChannels } from '../lib/protocol/channels'
import { writeKey } from './safeStorage'
import { eventsOf, type SliceCore, type StoreCore } from './storeCore'

export const SIDEBAR_COLLAPSED_KEY = 'kova-sidebar-collapsed'

export interface UiState {
  // localSidecarError: why the local sidecar gave up, kept apart from the connection while a
  // remote backend is the one in use.
  ui: { sidebarCollapsed: boolean; tabsCorruptionBanner: { backupPath?: string; error?: string } | null; localSidecarError: string | null }
}

export function initialUiState(sidebarCollapsed: boolean): UiState {
  return { ui: { sidebarCollapsed, tabsCorruptionBanner: null, localSidecarError: null } }
}

export type UiActions = ReturnType<typeof createUiSlice>['actions']

export function createUiSlice(core: SliceCore) {
  const storage = core.deps.storage
  const set = core.set

  const actions = {
    toggleSidebar(): void {
      const collapsed = !core.getState().ui.sidebarCollapsed
      set((state) => ({ ...state, ui: { ...state.ui, sidebarCollapsed: collapsed } }))
      writeKey(storage, SIDEBAR_COLLAPSED_KEY, collapsed ? 'true' : 'false')
    },

    dismissTabsCorruptionBanner(): void {
      set((state) => (state.ui.tabsCorruptionBanner === null ? state : { ...state, ui: { ...state.ui, tabsCorruptionBanner: null } }))
    },
  }

  function listen(store: StoreCore): void {
    eventsOf(store)(rpcChannels.tabs.onCorrupted, ({ backupPath, error }) => {
      set((s) => ({ ...s, ui: { ...s.ui, tabsCorruptionBanner: { backupPath, error } } }))
    })
  }

  return { actions, listen }
}
