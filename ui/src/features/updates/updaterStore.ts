// The page's side of the shell's updater: drives its commands, applies its events, and keeps one
// snapshot for the About tab and the sidebar. It tracks the request it started last and takes a
// result or event only when it belongs to that request.
import { invoke as shellInvoke, isDesktopShell, listen as shellListen, updateCommands } from '../../shell'
import { errorMessage } from '../../lib/errorMessage'
import { createStore } from '../../lib/store'
import {
  DOWNLOAD_ID,
  INSTALL_ID,
  isRecord,
  makeUpdateRequestId,
  normalizeChannel,
  normalizeSource,
  nowIso,
  parseUpdateCandidate,
  readNumber,
  readText,
  readTransferIds,
  REQUEST_ID,
} from './updatePayloads'
import { isInstallableCandidate, reduceUpdater, type TransferIds, type UpdaterAction, type UpdaterSnapshot, type UpdateSource } from './updaterState'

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

  function onTransferEvent(type: 'downloaded' | 'installing' | 'ready', idKeys: string[]) {
    return (p: unknown) => {
      if (!isRecord(p)) return
      const ids = readTransferIds(p, idKeys)
      if (ids) dispatch({ type, ...ids })
    }
  }

  function onProgress(idKeys: string[]) {
    return (p: unknown) => {
      if (!isRecord(p)) return
      const ids = readTransferIds(p, idKeys)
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
