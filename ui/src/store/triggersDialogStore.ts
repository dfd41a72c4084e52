import { createStore } from '../lib/store'

export interface TriggersDialogState {
  open: boolean
  openCount: number
}

const store = createStore<TriggersDialogState>({ open: false, openCount: 0 })

export const triggersDialogStore = {
  getState: store.getState,
  subscribe: (listener: () => void): (() => void) => store.subscribe(listener),
  open(): void {
    store.setState((state) => (state.open ? state : { open: true, openCount: state.openCount + 1 }))
  },
  close(): void {
    store.setState((state) => (state.open ? { open: false } : state))
  },
}
