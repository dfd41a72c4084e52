import { CircleCheck, Clipboard, Link2, RefreshCw, Server, Trash2, Wifi } from 'lucide-react'
import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Button, Textarea } from '../../../components/ui'
import { mergeClassNames } from '../../../components/ui'
import { SettingsCard } from '../../../components/settings'
import { parsePairingInfoInput } from '../pairing/pairingInfo'
import { remoteSidecarManager, useRemoteSidecarState } from '../remoteSidecarManager'
import type { PairedSidecar } from '../pairing/pairedSidecarsFile'
import { errorMessageOr } from '../../../lib/errorMessage'

export function routeChip(routeType: string): string {
  if (routeType === 'relay') return 'via relay'
  if (routeType === 'tailscale') return 'direct'
  return 'tunnel'
}

const STATE_LOOK: Record<string, { dot: string; text: string }> = {
  connected: { dot: 'bg-green-500', text: 'Connected' },
  connecting: { dot: 'bg-amber-500', text: 'Connecting' },
  error: { dot: 'bg-destructive', text: 'Error' },
}
const DISCONNECTED = { dot: 'bg-muted-foreground/50', text: 'Disconnected' }

function formatDate(text: string | undefined): string {
  if (!text) return ''
  const date = new Date(text)
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleDateString()
}

// What the pasted invitation names, shown before the user decides to pair with it.
function describeInvite(input: string): { route: string; host: string } | null {
  if (!input.trim()) return null
  try {
    const info = parsePairingInfoInput(input)
    let host: string
    try {
      host = new URL(info.endpoint).host || info.endpoint
    } catch {
      host = info.endpoint
    }
    return { route: info.routeType, host }
  } catch {
    return null
  }
}

export function RemoteSidecarsSection() {
  const { t } = useTranslation()
  const snapshot = useRemoteSidecarState()
  const [input, setInput] = useState('')
  const [localError, setLocalError] = useState('')
  const [busy, setBusy] = useState<string | null>(null)
  const [takenInvite, setTakenInvite] = useState<number | null>(null)
  const [askNewList, setAskNewList] = useState(false)

  // A deep link lands in the text area; pairing still waits for the button.
  const pending = snapshot.pendingInvite
  if (pending && pending.id !== takenInvite) {
    setTakenInvite(pending.id)
    setInput(pending.input)
    setLocalError('')
  }

  const pairing = snapshot.pairingStatus === 'initializing' || snapshot.pairingStatus === 'connecting'
  const remoteShown = snapshot.mode === 'remote' && snapshot.activeSidecar !== null
  const look = STATE_LOOK[snapshot.connectionState] ?? DISCONNECTED
  const invite = useMemo(() => describeInvite(input), [input])

  const run = async (marker: string, action: () => Promise<unknown>) => {
    setBusy(marker)
    setLocalError('')
    try {
      await action()
      return true
    } catch (error) {
      setLocalError(errorMessageOr(error, 'Pairing failed'))
      return false
    } finally {
      setBusy(null)
    }
  }

  const pair = async () => {
    const text = input.trim()
    if (!text) return
    const pendingId = snapshot.pendingInvite?.id
    const ok = await run('pair', () => remoteSidecarManager.pairRemoteSidecarFromInput(text))
    if (ok) {
      remoteSidecarManager.clearPendingRemoteSidecarInvite(pendingId)
      setInput('')
    }
  }

  const paste = async () => {
    setLocalError('')
    try {
      setInput(await navigator.clipboard.readText())
    } catch {
      setLocalError(t('remote.remoteSidecars.pasteFailed', 'Could not read the clipboard.'))
    }
  }

  const isActive = (entry: PairedSidecar) => snapshot.mode === 'remote' && snapshot.activeSidecar?.id === entry.id
  const shownError = localError || snapshot.error

  return (
    <SettingsCard
      title={t('remote.remoteSidecars.title', 'Remote sidecars I connect to')}
      description={t('remote.remoteSidecars.description', 'Pair this desktop with a Linux server, Tailscale host, or relay-routed sidecar.')}
    >
      <div data-remote-backend="" className="flex items-center justify-between gap-3 rounded-md border border-border p-3">
        <div className="flex min-w-0 items-center gap-3">
          {remoteShown ? <Wifi className="h-4 w-4 shrink-0" /> : <Server className="h-4 w-4 shrink-0" />}
          <div className="min-w-0">
            <div className="flex items-center gap-2 text-sm font-medium">
              <span data-backend-name="" className="truncate">
                {remoteShown ? snapshot.activeSidecar?.name : t('remote.remoteSidecars.local', 'Local sidecar')}
              </span>
              {remoteShown && snapshot.activeSidecar ? (
                <span className="rounded bg-muted px-1.5 py-0.5 text-[11px] text-muted-foreground">{routeChip(snapshot.activeSidecar.routeType)}</span>
              ) : null}
              <span className={mergeClassNames('h-2 w-2 shrink-0 rounded-full', look.dot)} />
            </div>
            <div className="truncate text-xs text-muted-foreground">
              {remoteShown ? snapshot.activeSidecar?.endpoint : t('remote.remoteSidecars.localDescription', 'Using the sidecar running on this computer.')}
            </div>
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-2">
          <Button variant="outline" size="sm" onClick={() => remoteSidecarManager.reconnectActiveSidecar()}>
            <RefreshCw />
            {t('common.retry')}
          </Button>
          {remoteShown ? (
            <Button
              variant="outline"
              size="sm"
              disabled={busy === 'local'}
              onClick={() => void run('local', () => remoteSidecarManager.switchActiveSidecar(null))}
            >
              {t('remote.remoteSidecars.useLocal', 'Use local')}
            </Button>
          ) : null}
          <span data-connection-state={snapshot.connectionState} className="text-xs text-muted-foreground">
            {look.text}
          </span>
        </div>
      </div>

      <div className="space-below-2">
        <Textarea
          rows={3}
          className="text-xs"
          value={input}
          placeholder={t('remote.remoteSidecars.invitePlaceholder', 'Paste kova-pair://... or PairingInfo JSON')}
          onChange={(event) => setInput(event.target.value)}
        />
        {invite ? (
          <div data-invite-summary="" className="text-xs text-muted-foreground">
            {t('remote.remoteSidecars.inviteSummary', 'Invitation from {{host}} ({{route}})', { host: invite.host, route: invite.route })}
          </div>
        ) : null}
        <div className="flex items-center gap-2">
          <Button variant="outline" size="sm" onClick={() => void paste()}>
            <Clipboard />
            {t('remote.paste')}
          </Button>
          <Button size="sm" disabled={!input.trim() || pairing || busy === 'pair'} onClick={() => void pair()}>
            <Link2 />
            {pairing || busy === 'pair' ? t('remote.remoteSidecars.pairing', 'Pairing') : t('remote.remoteSidecars.pairAndConnect', 'Pair and connect')}
          </Button>
        </div>
        {shownError ? (
          <p role="alert" className="text-xs text-destructive">
            {shownError}
          </p>
        ) : null}
        {snapshot.listError !== null ? (
          <div data-unreadable-list="" className="space-below-2 rounded-md border border-destructive/50 p-3 text-xs">
            {askNewList ? (
              <>
                <p>
                  {t(
                    'remote.remoteSidecars.newListQuestion',
                    'Start a new list? The unreadable list is kept beside it as a backup (.bak-<time>), and the sidecars in it have to be paired again.',
                  )}
                </p>
                <div className="flex gap-2">
                  <Button variant="outline" size="sm" onClick={() => setAskNewList(false)}>
                    {t('common.cancel')}
                  </Button>
                  <Button
                    variant="destructive"
                    size="sm"
                    disabled={busy === 'new-list'}
                    onClick={() => void run('new-list', () => remoteSidecarManager.startNewList()).then(() => setAskNewList(false))}
                  >
                    {t('remote.remoteSidecars.newListConfirm', 'Keep a backup and start a new list')}
                  </Button>
                </div>
              </>
            ) : (
              <div className="flex items-center justify-between gap-2">
                <p>
                  {t(
                    'remote.remoteSidecars.unreadableList',
                    'The list of paired sidecars cannot be read. Pairing, connecting and removing need a list that can be read.',
                  )}
                </p>
                <Button variant="outline" size="sm" className="shrink-0" onClick={() => setAskNewList(true)}>
                  {t('remote.remoteSidecars.newList', 'Start a new list')}
                </Button>
              </div>
            )}
          </div>
        ) : null}
      </div>

      <ul className="space-below-2" data-remote-sidecar-list="">
        {snapshot.file.sidecars.length === 0 ? (
          <li className="text-xs text-muted-foreground">{t('remote.remoteSidecars.empty', 'No remote sidecars paired yet.')}</li>
        ) : (
          snapshot.file.sidecars.map((entry) => (
            <li key={entry.id} data-sidecar-id={entry.id} className="flex items-center justify-between gap-3 rounded-md border border-border p-3">
              <div className="min-w-0">
                <div className="flex items-center gap-1.5 text-sm font-medium">
                  <span className="truncate">{entry.name}</span>
                  {isActive(entry) ? <CircleCheck className="h-4 w-4 shrink-0 text-green-600" /> : null}
                </div>
                <div className="flex items-center gap-2 text-xs text-muted-foreground">
                  <span>{routeChip(entry.routeType)}</span>
                  <span className="max-w-[220px] truncate">{entry.endpoint}</span>
                  <span>{formatDate(entry.pairedAt)}</span>
                </div>
              </div>
              <div className="flex shrink-0 items-center gap-1">
                <Button
                  size="sm"
                  variant={isActive(entry) ? 'secondary' : 'outline'}
                  disabled={busy === entry.id}
                  onClick={() => void run(entry.id, () => remoteSidecarManager.switchActiveSidecar(entry.id))}
                >
                  {isActive(entry) ? t('remote.remoteSidecars.active', 'Active') : t('remote.remoteSidecars.connect', 'Connect')}
                </Button>
                <Button
                  size="icon"
                  variant="ghost"
                  title={t('remote.remoteSidecars.remove', 'Remove')}
                  aria-label={t('remote.remoteSidecars.remove', 'Remove')}
                  disabled={busy === `remove:${entry.id}`}
                  onClick={() => void run(`remove:${entry.id}`, () => remoteSidecarManager.removePairedSidecar(entry.id))}
                >
                  <Trash2 />
                </Button>
              </div>
            </li>
          ))
        )}
      </ul>
    </SettingsCard>
  )
}
