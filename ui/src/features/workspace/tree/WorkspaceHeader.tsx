import { History, PanelRightClose, RefreshCw } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { mergeClassNames } from '../../../components/ui'

export const SNAPSHOT_PULSE_MS = 2000

interface Props {
  projectName: string
  onRefresh: () => void
  onCollapse: () => void
  loading: boolean
  snapshotEnabled?: boolean
  snapshotLoading?: boolean
  onToggleSnapshot?: (enabled: boolean) => void
}

export function WorkspaceHeader({ projectName, onRefresh, onCollapse, loading, snapshotEnabled = false, snapshotLoading = false, onToggleSnapshot }: Props) {
  const { t } = useTranslation()
  const [pulse, setPulse] = useState(false)
  const [pulsedFor, setPulsedFor] = useState(snapshotEnabled)
  if (pulsedFor !== snapshotEnabled) {
    setPulsedFor(snapshotEnabled)
    if (snapshotEnabled) setPulse(true)
  }
  useEffect(() => {
    if (!pulse) return
    const timer = setTimeout(() => setPulse(false), SNAPSHOT_PULSE_MS)
    return () => clearTimeout(timer)
  }, [pulse])
  const snapshotTitle = t(snapshotEnabled ? 'workspace.snapshot.disable' : 'workspace.snapshot.enable')
  return (
    <div className="flex h-9 shrink-0 items-center gap-0.5 border-b pl-3 pr-1">
      <span className="min-w-0 flex-1 truncate text-xs font-semibold uppercase tracking-wide" title={projectName}>
        {projectName}
      </span>
      {onToggleSnapshot && (
        <button
          type="button"
          title={snapshotTitle}
          aria-label={snapshotTitle}
          aria-pressed={snapshotEnabled}
          disabled={snapshotLoading}
          onClick={() => onToggleSnapshot(!snapshotEnabled)}
          className={mergeClassNames('rounded p-1 hover:bg-muted disabled:opacity-50', snapshotEnabled && 'text-primary', pulse && 'animate-pulse')}
        >
          <History className="size-4" />
        </button>
      )}
      <button type="button" title={t('workspace.refresh')} aria-label={t('workspace.refresh')} onClick={onRefresh} className="rounded p-1 hover:bg-muted">
        <RefreshCw className={mergeClassNames('size-4', loading && 'animate-spin')} />
      </button>
      <button
        type="button"
        title={t('workspace.collapseFileTree')}
        aria-label={t('workspace.collapseFileTree')}
        onClick={onCollapse}
        className="rounded p-1 hover:bg-muted"
      >
        <PanelRightClose className="size-4" />
      </button>
    </div>
  )
}
