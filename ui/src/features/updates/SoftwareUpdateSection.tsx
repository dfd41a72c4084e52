import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { SettingsCard, SettingsRow, useSaveStatus } from '../../components/settings'
import { usePlatform } from '../../lib/platform'
import { useConfig } from '../../store'
import { Button, Switch } from '../../components/ui'
import { UpdateProgressBar } from './UpdateProgressBar'
import { normalizeChannel } from './updatePayloads'
import { isInstallableCandidate, type UpdateChannel } from './updaterState'
import { updaterStore, type UpdaterStore } from './updaterStore'
import { useUpdaterSnapshot } from './useUpdaterSnapshot'

// The shell's words for a failed install that left the app unable to carry on or to start again:
// its backend did not come back, or the file that would not run stayed in place.
const NOT_RECOVERED = /; (recovery failed|restoring the previous executable failed): /

function recovered(message: string): boolean {
  return !NOT_RECOVERED.test(message)
}

function Pulse() {
  return <span className="animate-pulse text-sm text-muted-foreground">...</span>
}

export function SoftwareUpdateSection({ store = updaterStore }: { store?: UpdaterStore }) {
  const { t } = useTranslation()
  const snapshot = useUpdaterSnapshot(store)
  const { config, updateConfigAsync } = useConfig()
  const save = useSaveStatus()
  // macOS and Linux replace the application in place and restart it: download first, then
  // "Install & Restart". Elsewhere one command downloads and hands over to the installer.
  const { isMac, isLinux } = usePlatform()
  const downloadFirst = isMac || isLinux
  // Channels already checked automatically while this card is shown.
  const autoChecked = useRef(new Set<UpdateChannel>())
  // The shell's answer when "Restart" could not replace the app; the store stays "ready".
  const [restartError, setRestartError] = useState<string | null>(null)

  const channel: UpdateChannel | null = config ? normalizeChannel(config.updateChannel) : null
  const state = snapshot.state
  const busy = state === 'checking' || state === 'downloading' || state === 'installing'
  const refreshing = state === 'available' && !!snapshot.refreshing
  const switchDisabled = channel === null || save.status === 'saving' || busy || refreshing || state === 'ready' || state === 'unconfigured'
  const checkDisabled = switchDisabled || state === 'downloaded'

  useEffect(() => {
    if (channel === null) return
    if (state !== 'idle' && state !== 'available' && state !== 'error') return
    if (autoChecked.current.has(channel)) return
    autoChecked.current.add(channel)
    void store.checkForUpdate(channel, 'about-auto')
  }, [channel, state, store])

  const check = () => {
    if (checkDisabled || channel === null) return
    void store.checkForUpdate(channel, 'manual')
  }

  const switchChannel = async (beta: boolean) => {
    const next: UpdateChannel = beta ? 'beta' : 'stable'
    if (switchDisabled || next === channel) return
    if (store.getState().state === 'downloaded') await store.clearDownloaded()
    autoChecked.current.add(next)
    const failed = t('settings.about.updateChannelSaveFailed')
    const saving = updateConfigAsync('updateChannel', next).catch(() => {
      throw new Error(failed)
    })
    void save.triggerAsync(saving)
    try {
      await saving
      void store.checkForUpdate(next, 'manual')
    } catch {
      autoChecked.current.delete(next)
    }
  }

  let label: string
  let right: React.ReactNode = null
  switch (snapshot.state) {
    case 'idle':
      label = t('settings.about.upToDate')
      right = (
        <Button variant="ghost" size="sm" disabled={checkDisabled} onClick={check}>
          {t('settings.about.checkForUpdates')}
        </Button>
      )
      break
    case 'checking':
      label = t('settings.about.checking')
      right = <Pulse />
      break
    case 'available': {
      label = t(snapshot.source === 'install-fresh' ? 'settings.about.newerVersion' : 'settings.about.newVersion', { version: snapshot.version })
      const installable = isInstallableCandidate(snapshot) && save.status !== 'saving'
      right = (
        <div className="flex flex-col items-end gap-1">
          <div className="flex items-center gap-2">
            <Button variant="ghost" size="sm" disabled={checkDisabled} onClick={check}>
              {t('settings.about.recheckForUpdates')}
            </Button>
            <Button size="sm" disabled={!installable} onClick={() => void (downloadFirst ? store.downloadUpdate() : store.installUpdate())}>
              {downloadFirst ? t('settings.about.download') : t('settings.about.updateNow')}
            </Button>
          </div>
          {snapshot.refreshing ? <span className="text-xs text-muted-foreground">{t('settings.about.confirmingLatestVersion')}</span> : null}
        </div>
      )
      break
    }
    case 'downloading':
      label = t('settings.about.downloading')
      right = <UpdateProgressBar snapshot={snapshot} />
      break
    case 'downloaded':
      label = t('settings.about.updateDownloadedVersion', { version: snapshot.version })
      right = (
        <div className="flex flex-col items-end gap-1">
          <Button size="sm" onClick={() => void store.installAndRestart()}>
            {t('settings.about.installAndRestart')}
          </Button>
          <span className="text-xs text-muted-foreground">{t('settings.about.installAndRestartHint')}</span>
        </div>
      )
      break
    case 'installing':
      label = t('settings.about.installing')
      right = <Pulse />
      break
    case 'ready':
      label = t('settings.about.updateReadyVersion', { version: snapshot.version })
      right = (
        <div className="flex max-w-[360px] flex-col items-end gap-1">
          <Button
            size="sm"
            onClick={() => {
              setRestartError(null)
              void store.restartApp().then(setRestartError)
            }}
          >
            {t('settings.about.restartNow')}
          </Button>
          {restartError ? (
            <span role="alert" className="max-w-full truncate text-xs text-destructive" title={restartError}>
              {restartError}
            </span>
          ) : null}
        </div>
      )
      break
    case 'unconfigured':
      label = t('settings.about.updatesNotConfigured')
      break
    case 'error': {
      const install = 'installRequestId' in snapshot
      label = install ? t('settings.about.updateInstallError') : t('settings.about.updateError')
      const line = install && recovered(snapshot.message) ? t('settings.about.installFailureHint') : snapshot.message
      right = (
        <div className="flex max-w-[360px] items-center gap-2">
          <span className="min-w-0 truncate text-xs text-muted-foreground" title={snapshot.message}>
            {line}
          </span>
          <Button variant="ghost" size="sm" disabled={checkDisabled} onClick={check}>
            {t('settings.about.checkForUpdates')}
          </Button>
        </div>
      )
      break
    }
  }

  return (
    <SettingsCard title={t('settings.about.update')}>
      <div data-software-update="" data-update-state={snapshot.state} className="space-below-3">
        <SettingsRow label={t('settings.about.updateChannel')} save={save}>
          <div className="flex items-center gap-2 text-sm">
            <span>{t('settings.about.channelStable')}</span>
            <Switch
              aria-label={t('settings.about.updateChannel')}
              checked={channel === 'beta'}
              disabled={switchDisabled}
              onCheckedChange={(on) => void switchChannel(on)}
            />
            <span>{t('settings.about.channelBeta')}</span>
          </div>
        </SettingsRow>
        <SettingsRow label={<span data-update-label="">{label}</span>}>{right}</SettingsRow>
      </div>
    </SettingsCard>
  )
}
