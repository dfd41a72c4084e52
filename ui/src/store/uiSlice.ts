// The main window's own state: whether the sidebar is folded, and the banner that says the chat
// tabs' file was unreadable.
import { rpcChannels } from '../lib/protocol/channels'
import { writeKey } from './safeStorage'
import { eventsOf, type SliceCore, type StoreCore } from './storeCore'

export const SIDEBAR_COLLAPSED_KEY = 'kova-sidebar-collapsed'

export type UiActions = ReturnType<typeof uiActions>

export function uiActions(core: SliceCore) {
  const storage = core.deps.storage
  const set = core.set

  return {
    toggleSidebar() {
      const collapsed = !core.getState().ui.sidebarCollapsed
      set((state) => ({ ...state, ui: { ...state.ui, sidebarCollapsed: collapsed } }))
      writeKey(storage, SIDEBAR_COLLAPSED_KEY, collapsed ? 'true' : 'false')
    },

    dismissTabsCorruptionBanner() {
      set((state) => (state.ui.tabsCorruptionBanner === null ? state : { ...state, ui: { ...state.ui, tabsCorruptionBanner: null } }))
    },
  }
}

export function subscribeUi(core: StoreCore): void {
  eventsOf(core)(rpcChannels.tabs.onCorrupted, ({ backupPath, error }) => {
    core.set((s) => ({ ...s, ui: { ...s.ui, tabsCorruptionBanner: { backupPath, error } } }))
  })
}
