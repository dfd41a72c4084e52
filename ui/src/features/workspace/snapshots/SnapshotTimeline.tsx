import { ChevronDown, ChevronRight, FileText, FileX, Loader2, RotateCcw } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { baseName } from '../../../lib/paths'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { browserStorage, readKey, writeKey } from '../../../store/safeStorage'
import { mergeClassNames } from '../../../components/ui'
import { useOpenFilePath } from '../opening/usePathOpener'
import { useOpenTab, useShowSnapshotOverlay } from '../preview/PreviewProvider'
import { formatFileSize, formatSnapshotAge } from './formatSnapshot'
import { isSnapshotVersion, useSnapshots, type SnapshotFileRecord, type SnapshotVersion } from './useSnapshots'

export const TIMELINE_EXPANDED_KEY = 'kova-timeline-expanded'
export const ACTIVITY_RELOAD_DELAY_MS = 500

const byNewest = (a: SnapshotFileRecord, b: SnapshotFileRecord) => b.latestSnapshotAt - a.latestSnapshotAt

export function SnapshotTimeline({ cwd, selectedPath, snapshotEnabled }: { cwd: string; selectedPath: string | null; snapshotEnabled: boolean }) {
  const { t } = useTranslation()
  const snapshots = useSnapshots(cwd)
  const { listVersions, listFiles, getContent, restore } = snapshots
  const openTab = useOpenTab()
  const openFilePath = useOpenFilePath()
  const showOverlay = useShowSnapshotOverlay()
  const [expanded, setExpanded] = useState(() => readKey(browserStorage(), TIMELINE_EXPANDED_KEY) !== 'false')
  const [versions, setVersions] = useState<SnapshotVersion[]>([])
  const [activity, setActivity] = useState<SnapshotFileRecord[]>([])
  const [loadedKey, setLoadedKey] = useState<string | null>(null)
  const [restoring, setRestoring] = useState<string | null>(null)
  const filePath = selectedPath ? `${cwd}/${selectedPath}` : null
  // The list being loaded: a new key shows the loading mark until its answer is in.
  const loadKey = expanded && snapshotEnabled ? `${cwd}\n${filePath ?? ''}` : null
  const loading = loadKey !== null && loadedKey !== loadKey

  const toggle = () => {
    setExpanded((value) => {
      writeKey(browserStorage(), TIMELINE_EXPANDED_KEY, String(!value))
      return !value
    })
  }

  useEffect(() => {
    if (!loadKey) return
    let live = true
    const work = filePath
      ? listVersions(filePath).then((list) => live && setVersions(list))
      : listFiles(true).then((list) => live && setActivity([...list].sort(byNewest)))
    work.catch((error) => console.error('Failed to load snapshots:', error)).finally(() => live && setLoadedKey(loadKey))
    return () => {
      live = false
    }
  }, [loadKey, filePath, listVersions, listFiles])

  useEffect(() => {
    if (!snapshotEnabled) return
    // A reload answered after the workspace or file changed belongs to the old one: drop it.
    let live = true
    let timer: ReturnType<typeof setTimeout> | undefined
    const stop = bridge.on<{ cwd?: unknown; filePath?: unknown; snapshot?: unknown }>(rpcChannels.snapshot.onSnapshot, (event) => {
      if (event?.cwd !== cwd) return
      if (filePath) {
        if (event.filePath === filePath && isSnapshotVersion(event.snapshot)) {
          const version = event.snapshot
          setVersions((list) => [version, ...list])
        }
        return
      }
      clearTimeout(timer)
      timer = setTimeout(() => {
        listFiles(true).then(
          (list) => live && setActivity([...list].sort(byNewest)),
          (error) => console.error('Failed to load snapshots:', error),
        )
      }, ACTIVITY_RELOAD_DELAY_MS)
    })
    return () => {
      live = false
      clearTimeout(timer)
      stop()
    }
  }, [snapshotEnabled, cwd, filePath, listFiles])

  const openVersion = async (version: SnapshotVersion) => {
    if (!filePath) return
    try {
      const content = await getContent(filePath, version.id)
      showOverlay({ content, filePath, snapshotId: version.id, createdAt: version.createdAt, size: version.size })
    } catch (error) {
      console.error('Failed to load snapshot:', error)
    }
  }

  const restoreVersion = async (version: SnapshotVersion) => {
    if (!filePath) return
    setRestoring(version.id)
    try {
      await restore(filePath, version.id)
      setVersions(await listVersions(filePath))
    } catch (error) {
      console.error('Failed to restore snapshot:', error)
    } finally {
      setRestoring(null)
    }
  }

  const openActivity = (record: SnapshotFileRecord) => {
    // A file that still exists opens the normal way, read from disk; only a deleted one gets the note.
    if (!record.isDeleted) {
      void openFilePath(record.filePath)
      return
    }
    const content = `// ${t('workspace.snapshot.deletedBadge')}: ${record.relativePath}\n// ${t('workspace.snapshot.history')}: ${record.snapshotCount} versions`
    openTab({ title: baseName(record.relativePath), path: record.filePath, contentType: 'code', content, language: 'text' })
  }

  const count = filePath ? versions.length : activity.length
  return (
    <section className="shrink-0 border-t text-xs" data-testid="snapshot-timeline">
      <button type="button" className="flex w-full items-center gap-1 px-2 py-1.5 font-medium hover:bg-muted" onClick={toggle} aria-expanded={expanded}>
        {expanded ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
        <span className="flex-1 text-left">{t('workspace.snapshot.timeline')}</span>
        {!loading && count > 0 && (
          <span className="text-muted-foreground" data-testid="timeline-count">
            {count}
          </span>
        )}
      </button>
      {expanded && (
        <div className="max-h-[200px] overflow-y-auto pb-1">
          {loading ? (
            <div className="py-2 text-center text-muted-foreground">...</div>
          ) : filePath ? (
            versions.length === 0 ? (
              <div className="px-3 py-2 text-muted-foreground">{t('workspace.snapshot.noVersions')}</div>
            ) : (
              <>
                <div className="truncate px-3 pb-1 text-[0.7rem] text-muted-foreground">{selectedPath}</div>
                {versions.map((v) => (
                  <div
                    key={v.id}
                    role="button"
                    tabIndex={0}
                    data-snapshot-id={v.id}
                    className="group flex cursor-pointer items-center gap-2 px-3 py-1 hover:bg-muted"
                    onClick={() => void openVersion(v)}
                    onKeyDown={(e) => e.key === 'Enter' && void openVersion(v)}
                  >
                    <span className="flex-1">{formatSnapshotAge(v.createdAt)}</span>
                    <span className="text-muted-foreground">{formatFileSize(v.size)}</span>
                    <button
                      type="button"
                      title={t('workspace.snapshot.restore')}
                      aria-label={t('workspace.snapshot.restore')}
                      disabled={restoring === v.id}
                      className="invisible rounded p-0.5 group-hover:visible disabled:visible"
                      onClick={(e) => {
                        e.stopPropagation()
                        void restoreVersion(v)
                      }}
                    >
                      {restoring === v.id ? <Loader2 className="size-3 animate-spin" /> : <RotateCcw className="size-3" />}
                    </button>
                  </div>
                ))}
              </>
            )
          ) : activity.length === 0 ? (
            <div className="px-3 py-2 text-muted-foreground">{t('workspace.snapshot.noActivity')}</div>
          ) : (
            activity.map((record) => (
              <button
                key={record.filePath}
                type="button"
                className="flex w-full items-center gap-1.5 px-3 py-1 text-left hover:bg-muted"
                onClick={() => openActivity(record)}
              >
                {record.isDeleted ? <FileX className="size-3.5 shrink-0" /> : <FileText className="size-3.5 shrink-0" />}
                <span className={mergeClassNames('flex-1 truncate', record.isDeleted && 'text-muted-foreground line-through')}>{record.relativePath}</span>
                <span className="text-muted-foreground">{formatSnapshotAge(record.latestSnapshotAt)}</span>
              </button>
            ))
          )}
        </div>
      )}
    </section>
  )
}
