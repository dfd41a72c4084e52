import { Download, RefreshCw, RotateCcw } from 'lucide-react'
import { useSyncExternalStore } from 'react'
import { useTranslation } from 'react-i18next'
import { isMacPlatform } from '../../../lib/platform'
import { settingsDialogStore } from '../../../store'
import { Tooltip, TooltipContent, TooltipTrigger, mergeClassNames } from '../../../components/ui'
import { downloadUpdate, installAndRestart, updaterStore, type UpdateState } from '../../updates'

type UpdateButton = { label: string; icon: 'download' | 'restart' | 'busy'; action: (() => void) | null }

export function updateButtonOf(u: UpdateState, mac: boolean, t: (k: string, o?: Record<string, unknown>) => string): UpdateButton | null {
  const about = () => settingsDialogStore.open('about')
  switch (u.state) {
    case 'available':
      if (!u.version) return null
      if (mac && u.source !== 'background' && !u.refreshing) {
        return { label: t('sidebar.update.download', { version: u.version }), icon: 'download', action: () => void downloadUpdate(u) }
      }
      return { label: t('sidebar.update.available', { version: u.version }), icon: 'download', action: about }
    case 'downloading':
      return { label: t('sidebar.update.downloading'), icon: 'busy', action: null }
    case 'downloaded':
      return { label: t('sidebar.update.installRestart'), icon: 'restart', action: () => void installAndRestart() }
    case 'installing':
      return { label: t('sidebar.update.installing'), icon: 'busy', action: null }
    case 'ready':
      return u.version ? { label: t('sidebar.update.installRestart'), icon: 'restart', action: about } : null
    default:
      return null
  }
}

export function SidebarUpdateButton({ collapsed }: { collapsed: boolean }) {
  const { t } = useTranslation()
  const u = useSyncExternalStore(updaterStore.subscribe, updaterStore.getSnapshot, updaterStore.getSnapshot)
  const b = updateButtonOf(u, isMacPlatform(), t)
  if (!b) return null
  const Icon = b.icon === 'download' ? Download : b.icon === 'restart' ? RotateCcw : RefreshCw
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          data-testid="update-button"
          disabled={!b.action}
          onClick={b.action ?? undefined}
          className="relative flex h-8 cursor-pointer items-center gap-1.5 rounded-md px-2 text-xs hover:bg-accent disabled:cursor-default"
        >
          <Icon className={mergeClassNames('size-4', b.icon === 'busy' && 'animate-spin')} />
          {collapsed ? null : <span className="max-w-[120px] truncate">{b.label}</span>}
          {b.action ? <span className="absolute right-0.5 top-0.5 size-1.5 rounded-full bg-red-500" /> : null}
        </button>
      </TooltipTrigger>
      <TooltipContent side="right">{b.label}</TooltipContent>
    </Tooltip>
  )
}
