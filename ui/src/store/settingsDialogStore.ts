import type { SettingsTabId } from './settingsTabs'

export interface SettingsDialogState {
  open: boolean
  initialTab: SettingsTabId | null
  openCount: number
}

export function createSettingsDialogStore() {
  let state: SettingsDialogState = { open: false, initialTab: null, openCount: 0 }
  const listeners = new Set<() => void>()
  const replace = (next: SettingsDialogState) => {
    state = next
    for (const listener of [...listeners]) listener()
  }
  return {
    getState: (): SettingsDialogState => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener)
      return () => {
        listeners.delete(listener)
      }
    },
    // Opening an open dialog with a tab restarts it there; without a tab it stays where it is.
    open(tab?: SettingsTabId | null) {
      if (state.open && !tab) return
      replace({ open: true, initialTab: tab ?? null, openCount: state.openCount + 1 })
    },
    close() {
      if (!state.open) return
      replace({ open: false, initialTab: null, openCount: state.openCount })
    },
  }
}

export type SettingsDialogStore = ReturnType<typeof createSettingsDialogStore>

export const settingsDialogStore = createSettingsDialogStore()
