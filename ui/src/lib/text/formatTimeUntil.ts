const EM_DASH = '\u2014'

/** "1d 4h", "2h 5m", "12m" or "<1m" until the given time; an em dash when unknown or long past. */
export function formatTimeUntil(time: number, now: number = Date.now()): string {
  if (!Number.isFinite(time) || time <= 0) return EM_DASH
  const s = Math.floor((time - now) / 1000)
  if (s <= 0) return s > -3600 ? '<1m' : EM_DASH
  const d = Math.floor(s / 86400)
  const h = Math.floor((s % 86400) / 3600)
  const m = Math.floor((s % 3600) / 60)
  if (d > 0) return h > 0 ? `${d}d ${h}h` : `${d}d`
  if (h > 0) return m > 0 ? `${h}h ${m}m` : `${h}h`
  if (m > 0) return `${m}m`
  return '<1m'
}
