// Ages and sizes of snapshot versions; these texts are English in every language.

export function formatSnapshotAge(time: number, now: number = Date.now()): string {
  const s = Math.floor((now - time) / 1000)
  if (!Number.isFinite(s) || s < 60) return 'just now'
  const m = Math.floor(s / 60)
  if (m < 60) return `${m}m ago`
  const h = Math.floor(m / 60)
  if (h < 24) return `${h}h ago`
  return `${Math.floor(h / 24)}d ago`
}

export function formatFileSize(bytes: number): string {
  if (!Number.isFinite(bytes)) return '0 B'
  if (bytes < 1024) return `${bytes} B`
  return `${(bytes / 1024).toFixed(1)} KB`
}
