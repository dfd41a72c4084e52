import { Download, Loader2, RotateCw } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { usePlatform } from '../../lib/platform'
import { settingsDialogStore } from '../../store'
import { sidebarUpdateEntry } from './sidebarUpdateEntry'
import { updaterStore, type UpdaterStore } from './updaterStore'
import { useUpdaterSnapshot } from './useUpdaterSnapshot'

// The update entry at the foot of the sidebar.
export function SidebarUpdateButton({ store = updaterStore }: { store?: UpdaterStore }) {
  const { t } = useTranslation()
  const snapshot = useUpdaterSnapshot(store)
  const { isMac, isLinux } = usePlatform()
  const entry = sidebarUpdateEntry(snapshot, isMac || isLinux)
  if (!entry) return null
  const className = 'flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-sm'
  if (entry.kind === 'busy') {
    return (
      <div className={`${className} text-muted-foreground`} data-sidebar-update="busy">
        <Loader2 className="h-4 w-4 animate-spin" />
        {t(entry.labelKey)}
      </div>
    )
  }
  const Icon = entry.icon === 'download' ? Download : RotateCw
  const onClick = () => {
    if (entry.action === 'download') void store.downloadUpdate()
    else if (entry.action === 'install-restart') void store.installAndRestart()
    else settingsDialogStore.open('about')
  }
  return (
    <button type="button" className={`${className} text-primary hover:bg-accent`} data-sidebar-update="action" onClick={onClick}>
      <Icon className="h-4 w-4" />
      {t(entry.labelKey, { version: entry.version })}
    </button>
  )
}
