// The page's side of the shell's updater: drives its commands, applies its events, and keeps one
// snapshot for the About tab and the sidebar. It tracks the request it started last and takes a
// result or event only when it belongs to that request.
import { invoke as shellInvoke, isDesktopShell, listen as shellListen, updateCommands } from '../../shell'
import { errorMessage } from '../../lib/errorMessage'
import { createStore } from '../../lib/store'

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

const SOURCES: readonly UpdateSource[] = ['manual', 'about-auto', 'background', 'install-fresh']
type Transfer = Extract<UpdaterSnapshot, { state: 'downloading' | 'downloaded' | 'installing' }>

export function normalizeChannel(value: unknown): UpdateChannel {
  return value === 'beta' ? 'beta' : 'stable'
}

function normalizeSource(value: unknown, fallback: UpdateSource): UpdateSource {
  return SOURCES.includes(value as UpdateSource) ? (value as UpdateSource) : fallback
}

function strictChannel(value: unknown): UpdateChannel | null {
  return value === 'stable' || value === 'beta' ? value : null
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

// The first of the keys whose value is a non-empty text.
function readText(record: unknown, ...keys: string[]): string | undefined {
  if (!isRecord(record)) return undefined
  for (const key of keys) {
    const v = record[key]
    if (typeof v === 'string' && v !== '') return v
  }
  return undefined
}

function readNumber(record: Record<string, unknown>, key: string): number {
  const v = record[key]
  if (typeof v === 'number') return v
  if (typeof v === 'string' && v.trim() !== '') return Number(v)
  return Number.NaN
}

const REQUEST_ID = ['requestId', 'request_id']
const CHECKED_AT = ['checkedAt', 'checked_at']
const INSTALL_ID = ['installRequestId', 'install_request_id']
const DOWNLOAD_ID = ['downloadRequestId', 'download_request_id', ...INSTALL_ID]

export function makeUpdateRequestId(prefix: string): string {
  const c = globalThis.crypto
  if (c && typeof c.randomUUID === 'function') return `${prefix}:${c.randomUUID()}`
  return `${prefix}:${Date.now().toString(36)}:${Math.random().toString(36).slice(2)}`
}

export function nowIso(): string {
  return new Date().toISOString()
}

export interface CandidateDefaults {
  requestId: string
  channel: UpdateChannel
  source: UpdateSource
  checkedAt?: string
}

// The candidate of an event payload or a command result: under `update`, else `candidate`, else
// the payload itself when it carries a version.
export function parseUpdateCandidate(payload: unknown, defaults: CandidateDefaults): UpdateCandidate | null {
  if (!isRecord(payload)) return null
  let inner: Record<string, unknown> | null = null
  if (isRecord(payload.update)) inner = payload.update
  else if (isRecord(payload.candidate)) inner = payload.candidate
  else if (typeof payload.version === 'string') inner = payload
  if (!inner) return null
  const pick = (keys: string[]) => readText(inner, ...keys) ?? readText(payload, ...keys)
  const version = pick(['version'])
  if (!version) return null
  return {
    version,
    requestId: pick(REQUEST_ID) ?? defaults.requestId,
    channel: normalizeChannel(pick(['channel']) ?? defaults.channel),
    checkedAt: pick(CHECKED_AT) ?? defaults.checkedAt ?? nowIso(),
    source: normalizeSource(pick(['source']), defaults.source),
  }
}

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

export interface UpdaterDeps {
  inShell: () => boolean
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>
  listen: (event: string, handler: (payload: unknown) => void) => Promise<unknown>
}

const shellDeps: UpdaterDeps = {
  inShell: isDesktopShell,
  invoke: (cmd, args) => shellInvoke(cmd, args),
  listen: (event, handler) => shellListen(event, handler),
}

export type UpdaterStore = ReturnType<typeof createUpdaterStore>

export function createUpdaterStore(deps: UpdaterDeps = shellDeps) {
  // Every dispatched action reaches every listener, changed or not.
  const snapshot = createStore<UpdaterSnapshot>({ state: 'idle' }, { notifyUnchanged: true })
  const commands = updateCommands(deps.invoke)

  function dispatch(action: UpdaterAction): void {
    snapshot.setState((current) => reduceUpdater(current, action), true)
  }

  function transferIds(p: Record<string, unknown>, idKeys: string[]): TransferIds | null {
    const installRequestId = readText(p, ...idKeys)
    const channel = strictChannel(p.channel)
    const version = readText(p, 'version')
    if (!installRequestId || !channel || !version) return null
    return { installRequestId, channel, version }
  }

  function onTransferEvent(type: 'downloaded' | 'installing' | 'ready', idKeys: string[]) {
    return (p: unknown) => {
      if (!isRecord(p)) return
      const ids = transferIds(p, idKeys)
      if (ids) dispatch({ type, ...ids })
    }
  }

  function onProgress(idKeys: string[]) {
    return (p: unknown) => {
      if (!isRecord(p)) return
      const ids = transferIds(p, idKeys)
      if (!ids) return
      const total = readNumber(p, 'total')
      dispatch({ type: 'progress', ...ids, received: readNumber(p, 'received'), total: Number.isNaN(total) ? null : total })
    }
  }

  function install(): void {
    if (!deps.inShell()) return
    const on = (event: string, handler: (p: unknown) => void) => {
      void deps.listen(event, handler).catch(() => undefined)
    }
    on('update:available', (p) => {
      const candidate = parseUpdateCandidate(p, {
        requestId: makeUpdateRequestId('event-check'),
        channel: 'stable',
        source: 'background',
      })
      if (candidate) dispatch({ type: 'available', candidate })
    })
    on('update:download-progress', onProgress(DOWNLOAD_ID))
    on('update:progress', onProgress(INSTALL_ID))
    on('update:downloaded', onTransferEvent('downloaded', DOWNLOAD_ID))
    on('update:installing', onTransferEvent('installing', INSTALL_ID))
    on('update:ready', onTransferEvent('ready', INSTALL_ID))
    on('update:error', (p) => {
      if (!isRecord(p)) return
      const channelText = readText(p, 'channel')
      dispatch({
        type: 'error',
        message: readText(p, 'message') ?? readText(p, 'error') ?? 'Update failed',
        requestId: readText(p, ...REQUEST_ID),
        source: normalizeSource(readText(p, 'source'), 'manual'),
        installRequestId: readText(p, ...INSTALL_ID),
        channel: channelText === undefined ? undefined : normalizeChannel(channelText),
        version: readText(p, 'version'),
      })
    })
  }

  async function checkForUpdate(channel: unknown, source: UpdateSource = 'manual'): Promise<void> {
    if (!deps.inShell() || snapshot.getState().state === 'unconfigured') return
    const ch = normalizeChannel(channel)
    const requestId = makeUpdateRequestId(source)
    dispatch({ type: 'check-started', requestId, channel: ch, source })
    try {
      const result = await commands.checkForUpdate({ channel: ch, requestId, source })
      if (typeof result === 'object' && result !== null && (result as { configured?: unknown }).configured === false) {
        dispatch({ type: 'unconfigured' })
        return
      }
      const defaults = { requestId, channel: ch, source, checkedAt: nowIso() }
      const candidate = parseUpdateCandidate(result, defaults)
      if (candidate) {
        dispatch({ type: 'available', candidate })
      } else {
        dispatch({
          type: 'none',
          requestId: readText(result, ...REQUEST_ID) ?? requestId,
          channel: normalizeChannel(readText(result, 'channel') ?? ch),
          source: normalizeSource(readText(result, 'source'), source),
        })
      }
    } catch (error) {
      dispatch({ type: 'error', requestId, channel: ch, source, message: errorMessage(error) })
    }
  }

  async function transfer(kind: 'download' | 'install', candidate?: UpdaterSnapshot): Promise<void> {
    if (!deps.inShell()) return
    const current = snapshot.getState()
    const target = candidate ?? (current.state === 'available' ? current : undefined)
    if (!isInstallableCandidate(target)) return
    const id = makeUpdateRequestId(kind)
    const ids: TransferIds = { installRequestId: id, channel: target.channel, version: target.version }
    dispatch({ type: 'download-started', ...ids })
    try {
      const wanted = {
        channel: target.channel,
        expectedVersion: target.version,
        candidateRequestId: target.requestId,
        candidateCheckedAt: target.checkedAt,
      }
      const result = await (kind === 'download'
        ? commands.downloadUpdate({ downloadRequestId: id, ...wanted })
        : commands.installUpdate({ installRequestId: id, ...wanted }))
      const status = readText(result, 'status', 'type', 'kind')
      const fresh = parseUpdateCandidate(result, {
        requestId: makeUpdateRequestId('install-fresh'),
        channel: target.channel,
        source: 'install-fresh',
        checkedAt: nowIso(),
      })
      if (fresh && (fresh.version !== target.version || status === 'version-changed' || status === 'version_changed' || status === 'conflict')) {
        dispatch({ type: 'available', candidate: fresh })
      } else if (status === 'not-available') {
        dispatch({ type: 'none', requestId: makeUpdateRequestId('install-fresh'), channel: target.channel, source: 'install-fresh' })
      } else if (status === (kind === 'download' ? 'downloaded' : 'ready')) {
        dispatch({ type: kind === 'download' ? 'downloaded' : 'ready', ...ids })
      }
    } catch (error) {
      dispatch({ type: 'error', ...ids, message: errorMessage(error) })
    }
  }

  async function installAndRestart(): Promise<void> {
    const current = snapshot.getState()
    if (!deps.inShell() || current.state !== 'downloaded') return
    const ids: TransferIds = { installRequestId: current.installRequestId, channel: current.channel, version: current.version }
    dispatch({ type: 'installing', ...ids })
    try {
      await commands.installAndRestart(ids.channel, ids.version)
    } catch (error) {
      dispatch({ type: 'error', ...ids, message: errorMessage(error) })
    }
  }

  async function clearDownloaded(): Promise<void> {
    if (!deps.inShell()) return
    const current = snapshot.getState()
    if (current.state === 'downloaded') dispatch({ type: 'none', requestId: makeUpdateRequestId('clear'), channel: current.channel, source: 'install-fresh' })
    await commands.clearDownloaded().catch(() => undefined)
  }

  // Settles only when the restart failed (the shell then runs on): its error text, for the card to
  // show; a restart that worked replaces the page before this returns.
  async function restartApp(): Promise<string | null> {
    if (!deps.inShell()) return null
    try {
      await commands.restartApp()
      return null
    } catch (error) {
      return errorMessage(error)
    }
  }

  install()

  return {
    getState: snapshot.getState,
    subscribe: snapshot.subscribe,
    checkForUpdate,
    downloadUpdate: (candidate?: UpdaterSnapshot) => transfer('download', candidate),
    installUpdate: (candidate?: UpdaterSnapshot) => transfer('install', candidate),
    installAndRestart,
    clearDownloaded,
    restartApp,
  }
}

export const updaterStore = createUpdaterStore()
