import { Loader2, RotateCcw, X } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { baseName } from '../../../lib/paths'
import type { SnapshotOverlayData } from '../preview/previewState'
import { CodeViewer } from '../viewers/CodeViewer'
import { formatFileSize, formatSnapshotAge } from './formatSnapshot'
import { useSnapshots } from './useSnapshots'

export function SnapshotOverlay({ cwd, data, onClose }: { cwd: string; data: SnapshotOverlayData; onClose: () => void }) {
  const { t } = useTranslation()
  const { restore } = useSnapshots(cwd)
  const [restoring, setRestoring] = useState(false)
  const doRestore = async () => {
    setRestoring(true)
    try {
      await restore(data.filePath, data.snapshotId)
      onClose()
    } catch (error) {
      console.error('Failed to restore snapshot:', error)
    } finally {
      setRestoring(false)
    }
  }
  return (
    <div className="absolute inset-0 z-pane flex items-center justify-center" data-testid="snapshot-overlay">
      <div className="absolute inset-0 bg-black/40" onClick={onClose} data-testid="snapshot-backdrop" />
      <div className="relative flex max-h-[80%] w-[90%] flex-col overflow-hidden rounded-lg border bg-background shadow-xl">
        <div className="flex items-center gap-2 border-b px-3 py-2">
          <div className="min-w-0 flex-1">
            <div className="truncate text-sm font-medium">{baseName(data.filePath)}</div>
            <div className="text-xs text-muted-foreground">
              {formatSnapshotAge(data.createdAt)} · {formatFileSize(data.size)}
            </div>
          </div>
          <button
            type="button"
            title={t('workspace.snapshot.restore')}
            aria-label={t('workspace.snapshot.restore')}
            disabled={restoring}
            onClick={() => void doRestore()}
            className="rounded p-1 hover:bg-muted"
          >
            {restoring ? <Loader2 className="size-4 animate-spin" /> : <RotateCcw className="size-4" />}
          </button>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-muted">
            <X className="size-4" />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-hidden">
          <CodeViewer content={data.content} language="text" />
        </div>
      </div>
    </div>
  )
}
