// The updater's snapshot and its transition table: which request a result or event belongs to,
// and what it moves the snapshot to.
export type UpdateChannel = 'stable' | 'beta'
export type UpdateSource = 'manual' | 'about-auto' | 'background' | 'install-fresh'

export interface CheckIds {
  requestId: string
  channel: UpdateChannel
  source: UpdateSource
}
export interface TransferIds {
  installRequestId: string
  channel: UpdateChannel
  version: string
}
export interface UpdateCandidate extends CheckIds {
  version: string
  checkedAt: string
}

export type UpdaterSnapshot =
  | { state: 'idle' }
  | ({ state: 'checking' } & CheckIds)
  | ({ state: 'available'; refreshing?: CheckIds } & UpdateCandidate)
  | ({ state: 'downloading'; received: number; total: number | null } & TransferIds)
  | ({ state: 'downloaded' } & TransferIds)
  | ({ state: 'installing' } & TransferIds)
  | ({ state: 'ready' } & TransferIds)
  // A build without update servers: nothing is ever checked.
  | { state: 'unconfigured' }
  | ({ state: 'error'; message: string } & (TransferIds | CheckIds))

export type UpdaterAction =
  | ({ type: 'check-started' } & CheckIds)
  | { type: 'available'; candidate: UpdateCandidate }
  | ({ type: 'none' } & CheckIds)
  | { type: 'unconfigured' }
  | ({ type: 'download-started' } & TransferIds)
  | ({ type: 'progress'; received: number; total: number | null } & TransferIds)
  | ({ type: 'downloaded' | 'installing' | 'ready' } & TransferIds)
  | {
      type: 'error'
      message: string
      requestId?: string
      source?: UpdateSource
      installRequestId?: string
      channel?: UpdateChannel
      version?: string
    }

type Transfer = Extract<UpdaterSnapshot, { state: 'downloading' | 'downloaded' | 'installing' }>

export function normalizeUpdateProgress(received: number, total: number | null): { received: number; total: number | null } {
  const t = total !== null && Number.isFinite(total) && total > 0 ? total : null
  let r = Number.isFinite(received) ? received : 0
  r = Math.max(0, r)
  if (t !== null) r = Math.min(r, t)
  return { received: r, total: t }
}

export function isInstallableCandidate(snapshot: UpdaterSnapshot | undefined | null): snapshot is Extract<UpdaterSnapshot, { state: 'available' }> {
  return !!snapshot && snapshot.state === 'available' && snapshot.source !== 'background' && !snapshot.refreshing
}

function isTransfer(s: UpdaterSnapshot): s is Transfer {
  return s.state === 'downloading' || s.state === 'downloaded' || s.state === 'installing'
}

function sameTransfer(s: TransferIds, a: TransferIds): boolean {
  return s.installRequestId === a.installRequestId && s.channel === a.channel && s.version === a.version
}

function matches(s: UpdaterSnapshot, a: { requestId?: string; channel?: UpdateChannel; source?: UpdateSource }): boolean {
  if (a.source === 'install-fresh' && isTransfer(s) && s.channel === a.channel) return true
  if (s.state === 'available' && s.refreshing && s.refreshing.requestId === a.requestId && s.refreshing.channel === a.channel) return true
  return s.state === 'checking' && s.requestId === a.requestId && s.channel === a.channel
}

function checkMatches(s: UpdaterSnapshot, a: { requestId?: string; channel?: UpdateChannel }): boolean {
  if (s.state === 'available' && s.refreshing && s.refreshing.requestId === a.requestId && s.refreshing.channel === a.channel) return true
  return s.state === 'checking' && s.requestId === a.requestId && s.channel === a.channel
}

// The transition table. An action that changes nothing returns the same object.
export function reduceUpdater(s: UpdaterSnapshot, a: UpdaterAction): UpdaterSnapshot {
  if (s.state === 'ready' || s.state === 'unconfigured') return s
  switch (a.type) {
    case 'unconfigured':
      return { state: 'unconfigured' }
    case 'check-started': {
      if (a.source === 'background') return s
      const ids = { requestId: a.requestId, channel: a.channel, source: a.source }
      if (s.state === 'idle' || s.state === 'checking' || s.state === 'error') return { state: 'checking', ...ids }
      if (s.state === 'available') return { ...s, refreshing: ids }
      return s
    }
    case 'available': {
      const c = a.candidate
      const next: UpdaterSnapshot = {
        state: 'available',
        requestId: c.requestId,
        channel: c.channel,
        version: c.version,
        checkedAt: c.checkedAt,
        source: c.source,
      }
      if (c.source === 'background') return s.state === 'idle' || s.state === 'error' ? next : s
      return matches(s, c) ? next : s
    }
    case 'none':
      if (a.source === 'background') return s
      return matches(s, a) ? { state: 'idle' } : s
    case 'download-started':
      if (s.state === 'available' && !s.refreshing && s.channel === a.channel && s.version === a.version)
        return { state: 'downloading', installRequestId: a.installRequestId, channel: a.channel, version: a.version, received: 0, total: null }
      return s
    case 'progress':
      if (s.state === 'downloading' && sameTransfer(s, a)) return { ...s, ...normalizeUpdateProgress(a.received, a.total) }
      return s
    case 'downloaded':
      if (s.state === 'downloading' && sameTransfer(s, a))
        return { state: 'downloaded', installRequestId: a.installRequestId, channel: a.channel, version: a.version }
      return s
    case 'installing':
    case 'ready':
      if (isTransfer(s) && sameTransfer(s, a)) return { state: a.type, installRequestId: a.installRequestId, channel: a.channel, version: a.version }
      return s
    case 'error': {
      if (a.source === 'background') return s
      if (a.installRequestId !== undefined) {
        if (a.channel === undefined || a.version === undefined) return s
        const ids = { installRequestId: a.installRequestId, channel: a.channel, version: a.version }
        return isTransfer(s) && sameTransfer(s, ids) ? { state: 'error', message: a.message, ...ids } : s
      }
      if (a.requestId !== undefined && a.channel !== undefined && checkMatches(s, a))
        return { state: 'error', message: a.message, requestId: a.requestId, channel: a.channel, source: a.source ?? 'manual' }
      return s
    }
  }
}
