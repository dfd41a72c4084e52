import type { UpdaterSnapshot } from './updaterState'
import { isInstallableCandidate } from './updaterState'

export type SidebarUpdateEntry =
  | { kind: 'action'; labelKey: string; version?: string; icon: 'download' | 'restart'; action: 'download' | 'open-about' | 'install-restart' }
  | { kind: 'busy'; labelKey: string }

// What the sidebar shows for the update: an action, a busy marker, or nothing. `downloadFirst`:
// the platform downloads before "Install & Restart" (macOS, Linux).
export function sidebarUpdateEntry(snapshot: UpdaterSnapshot, downloadFirst: boolean): SidebarUpdateEntry | null {
  switch (snapshot.state) {
    case 'available':
      if (!snapshot.version) return null
      if (downloadFirst && isInstallableCandidate(snapshot))
        return { kind: 'action', labelKey: 'sidebar.update.download', version: snapshot.version, icon: 'download', action: 'download' }
      return { kind: 'action', labelKey: 'sidebar.update.available', version: snapshot.version, icon: 'download', action: 'open-about' }
    case 'downloading':
      return { kind: 'busy', labelKey: 'sidebar.update.downloading' }
    case 'downloaded':
      return { kind: 'action', labelKey: 'sidebar.update.installRestart', icon: 'restart', action: 'install-restart' }
    case 'installing':
      return { kind: 'busy', labelKey: 'sidebar.update.installing' }
    case 'ready':
      if (!snapshot.version) return null
      return { kind: 'action', labelKey: 'sidebar.update.installRestart', icon: 'restart', action: 'open-about' }
    default:
      return null
  }
}
