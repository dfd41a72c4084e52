import { createStore } from '../lib/store'
import type { SettingsTabId } from './settingsTabs'

export interface SettingsDialogState {
  open: boolean
  initialTab: SettingsTabId | null
  openCount: number
}

export function createSettingsDialogStore() {
  const store = createStore<SettingsDialogState>({ open: false, initialTab: null, openCount: 0 })
  return {
    getState: store.getState,
    subscribe: (listener: () => void): (() => void) => store.subscribe(listener),
    // Opening an open dialog with a tab restarts it there; without a tab it stays where it is.
    open(tab?: SettingsTabId | null) {
      store.setState((state) => (state.open && !tab ? state : { open: true, initialTab: tab ?? null, openCount: state.openCount + 1 }))
    },
    close() {
      store.setState((state) => (state.open ? { open: false, initialTab: null } : state))
    },
  }
}

export type SettingsDialogStore = ReturnType<typeof createSettingsDialogStore>

export const settingsDialogStore = createSettingsDialogStore()
