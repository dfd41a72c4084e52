import { createStore } from '../../lib/store'

export type UpdateSource = 'about-auto' | 'manual' | 'background' | 'install-fresh'

export type UpdateState =
  | { state: 'idle' }
  | { state: 'checking' }
  | { state: 'available'; version: string; source: UpdateSource; refreshing?: boolean }
  | { state: 'downloading'; version: string }
  | { state: 'downloaded'; version: string }
  | { state: 'installing'; version: string }
  | { state: 'ready'; version: string }
  | { state: 'error'; message: string }

const store = createStore<UpdateState>({ state: 'idle' })

// The update flow itself belongs to the update screens; until they drive it this store stays idle,
// and both actions only act on the states they are defined for.
export const updaterStore = {
  getSnapshot: store.getSnapshot,
  subscribe: (listener: () => void): (() => void) => store.subscribe(listener),
  // Each state stands on its own: nothing of the previous one is kept.
  setState: (next: UpdateState): void => store.setState(next, true),
}

export async function downloadUpdate(candidate?: UpdateState): Promise<void> {
  const target = candidate ?? store.getSnapshot()
  if (target.state !== 'available' || target.source === 'background' || target.refreshing) return
}

export async function installAndRestart(): Promise<void> {
  if (store.getSnapshot().state !== 'downloaded') return
}
