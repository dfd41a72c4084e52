import { useStore } from '../../lib/store'
import { updaterStore, type UpdaterSnapshot, type UpdaterStore } from './updaterStore'

export function useUpdaterSnapshot(store: UpdaterStore = updaterStore): UpdaterSnapshot {
  return useStore(store)
}
