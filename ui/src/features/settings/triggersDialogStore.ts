export interface TriggersDialogState {
  open: boolean
  openCount: number
}

let state: TriggersDialogState = { open: false, openCount: 0 }
const listeners = new Set<() => void>()

function set(next: TriggersDialogState): void {
  state = next
  for (const l of [...listeners]) l()
}

export const triggersDialogStore = {
  getState(): TriggersDialogState {
    return state
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener)
    return () => {
      listeners.delete(listener)
    }
  },
  open(): void {
    if (state.open) return
    set({ open: true, openCount: state.openCount + 1 })
  },
  close(): void {
    if (!state.open) return
    set({ ...state, open: false })
  },
}
