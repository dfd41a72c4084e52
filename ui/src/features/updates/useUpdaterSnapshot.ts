import { useSyncExternalStore } from 'react'
import { updaterStore, type UpdaterSnapshot, type UpdaterStore } from './updaterStore'

export function useUpdaterSnapshot(store: UpdaterStore = updaterStore): UpdaterSnapshot {
  return useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot)
}
