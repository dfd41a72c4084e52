import { useStore } from '../../lib/store'
import type { UpdaterSnapshot } from './updaterState'
import { updaterStore, type UpdaterStore } from './updaterStore'

export function useUpdaterSnapshot(store: UpdaterStore = updaterStore): UpdaterSnapshot {
  return useStore(store)
}
