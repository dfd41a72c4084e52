// The figures the progress bar shows.
import type { UpdaterSnapshot } from './updaterState'

export function downloadPercent(snapshot: UpdaterSnapshot): number | null {
  if (snapshot.state !== 'downloading' || snapshot.total === null || !(snapshot.total > 0)) return null
  const p = Math.floor((snapshot.received / snapshot.total) * 100 + 0.5)
  return Math.min(100, Math.max(0, p))
}

export function formatBytes(value: number): string {
  if (!Number.isFinite(value) || !(value > 0)) return '0 B'
  const units = ['B', 'KB', 'MB', 'GB']
  let v = value
  let unit = 0
  while (v >= 1024 && unit < units.length - 1) {
    v /= 1024
    unit += 1
  }
  const text = v >= 10 || unit === 0 ? Math.round(v).toString() : v.toFixed(1)
  return `${text} ${units[unit]}`
}
