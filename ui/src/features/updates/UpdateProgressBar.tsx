import './updateProgress.css'
import { useTranslation } from 'react-i18next'
import { downloadPercent, formatBytes } from './updateFigures'
import type { UpdaterSnapshot } from './updaterState'

export function UpdateProgressBar({ snapshot }: { snapshot: UpdaterSnapshot }) {
  const { t } = useTranslation()
  const percent = downloadPercent(snapshot)
  const received = snapshot.state === 'downloading' ? snapshot.received : 0
  const total = snapshot.state === 'downloading' ? (snapshot.total ?? 0) : 0
  return (
    <div className="w-[180px]" data-update-progress="">
      <div className="relative h-1.5 w-full overflow-hidden rounded-full bg-muted">
        {percent !== null ? (
          <div className="h-full rounded-full bg-primary transition-[width] duration-300" style={{ width: `${percent}%` }} />
        ) : (
          <div className="absolute inset-y-0 left-0 w-1/3 kova-update-stripe rounded-full bg-primary" data-indeterminate="" />
        )}
      </div>
      <div className="mt-1 text-right text-[11px] text-muted-foreground">
        {percent !== null
          ? t('settings.about.downloadProgress', { percent, received: formatBytes(received), total: formatBytes(total) })
          : t('settings.about.downloadProgressUnknown')}
      </div>
    </div>
  )
}
