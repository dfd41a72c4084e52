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

let current: UpdateState = { state: 'idle' }
const listeners = new Set<() => void>()

function set(next: UpdateState): void {
  current = next
  for (const l of [...listeners]) l()
}

// The update flow itself belongs to the update screens; until they drive it this store stays idle,
// and both actions only act on the states they are defined for.
export const updaterStore = {
  getSnapshot(): UpdateState {
    return current
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener)
    return () => {
      listeners.delete(listener)
    }
  },
  setState: set,
}

export async function downloadUpdate(candidate?: UpdateState): Promise<void> {
  const target = candidate ?? current
  if (target.state !== 'available' || target.source === 'background' || target.refreshing) return
}

export async function installAndRestart(): Promise<void> {
  if (current.state !== 'downloaded') return
}
