import { Download, RotateCw } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { IconButton, mergeClassNames } from '../../components/ui'
import { usePlatform } from '../../lib/platform'
import { settingsDialogStore } from '../../store'
import { sidebarUpdateEntry } from './sidebarUpdateEntry'
import { updaterStore, type UpdaterStore } from './updaterStore'
import { useUpdaterSnapshot } from './useUpdaterSnapshot'

// The update entry at the foot of the sidebar; `collapsed` shows only the icon.
export function SidebarUpdateButton({ store = updaterStore, collapsed = false }: { store?: UpdaterStore; collapsed?: boolean }) {
  const { t } = useTranslation()
  const snapshot = useUpdaterSnapshot(store)
  const { isMac, isLinux } = usePlatform()
  const entry = sidebarUpdateEntry(snapshot, isMac || isLinux)
  if (!entry) return null
  const busy = entry.kind === 'busy'
  const label = busy ? t(entry.labelKey) : t(entry.labelKey, { version: entry.version })
  const Icon = busy || entry.icon === 'restart' ? RotateCw : Download
  const onClick = () => {
    if (busy) return
    if (entry.action === 'download') void store.downloadUpdate()
    else if (entry.action === 'install-restart') void store.installAndRestart()
    else settingsDialogStore.open('about')
  }
  return (
    <IconButton
      label={label}
      side={collapsed ? 'right' : 'top'}
      bare
      disabled={busy}
      data-sidebar-update={entry.kind}
      onClick={onClick}
      className={mergeClassNames(
        'relative flex items-center gap-2 rounded-md text-sm',
        collapsed ? 'size-8 justify-center' : 'w-full px-2 py-1.5',
        busy ? 'cursor-default text-muted-foreground' : 'cursor-pointer text-primary hover:bg-accent',
      )}
    >
      <Icon className={mergeClassNames('size-4 shrink-0', busy && 'animate-spin')} />
      {collapsed ? null : <span className="max-w-[120px] truncate">{label}</span>}
      {busy ? null : <span data-update-dot="" className="absolute right-1 top-1 size-1.5 rounded-full bg-red-500" />}
    </IconButton>
  )
}
