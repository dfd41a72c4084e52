import { ChevronDown, ChevronRight } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useConfig } from '../../../store'
import { Button, Input, Label, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Switch } from '../../../components/ui'
import { mergeClassNames } from '../../../components/ui'
import { SettingsCard, SettingsField, SettingsRow } from '../../../components/settings'
import { appStore } from '../../../store'
import { copyText } from '../../../lib/copyText'
import { PairingQrCode } from './PairingQrCode'
import { DEFAULT_RELAY_URL, pairingEndpoint, type PairRoute } from './relayDefaults'
import { RemoteSidecarsSection } from './RemoteSidecarsSection'
import { useRelay } from './useRelay'

type BusyAction = 'pause' | 'resume' | 'apply' | 'retry' | null

const ROUTE_LABEL: Record<string, string> = {
  relay: 'remote.routeRelay',
  lan: 'remote.routeLan',
  tailscale: 'remote.routeTailscale',
  tunnel: 'remote.routeTunnel',
}

function formatDate(text: string | undefined): string {
  if (!text) return ''
  const date = new Date(text)
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleDateString()
}

export function RemoteSettingsTab(_props: { setActiveTab?: (tab: string) => void }) {
  const { t } = useTranslation()
  const relay = useRelay()
  const { config } = useConfig()
  const relaySection = (config?.relay ?? {}) as { enabled?: unknown; url?: unknown }
  const configUrl = typeof relaySection.url === 'string' ? relaySection.url : ''

  const [view, setView] = useState<'form' | 'qr'>('form')
  const [route, setRoute] = useState<PairRoute>('tailscale')
  const [routeChosen, setRouteChosen] = useState(false)
  const detectionStarted = useRef(false)
  const [tailscaleHost, setTailscaleHost] = useState('')
  const [detecting, setDetecting] = useState(false)
  const [tailscaleAvailable, setTailscaleAvailable] = useState<boolean | null>(null)
  const [tunnelUrl, setTunnelUrl] = useState('')
  const [relayUrlField, setRelayUrlField] = useState(DEFAULT_RELAY_URL)
  const [customRelay, setCustomRelay] = useState(false)
  const [busy, setBusy] = useState<BusyAction>(null)
  const [actionError, setActionError] = useState('')
  const [advancedOpen, setAdvancedOpen] = useState(false)
  const [deviceIdCopied, setDeviceIdCopied] = useState(false)

  const status = relay.relayStatus
  const online = status.connected === true
  const paused = !online && Boolean(status.paused)
  const offline = !online && !paused
  const effectiveRelayUrl = customRelay ? relayUrlField.trim() : DEFAULT_RELAY_URL
  const savedRelayUrl = configUrl || DEFAULT_RELAY_URL
  const changed = effectiveRelayUrl !== savedRelayUrl
  const pairingRelayUrl = status.relayUrl || effectiveRelayUrl

  const { refreshDevices, refreshRelayStatus, getTailscaleStatus } = relay
  useEffect(() => {
    refreshDevices().catch(() => {})
    refreshRelayStatus().catch(() => {})
  }, [refreshDevices, refreshRelayStatus])

  const [seenConfigUrl, setSeenConfigUrl] = useState<string | null>(null)
  if (seenConfigUrl !== configUrl) {
    setSeenConfigUrl(configUrl)
    setCustomRelay(configUrl !== '' && configUrl !== DEFAULT_RELAY_URL)
    setRelayUrlField(configUrl || DEFAULT_RELAY_URL)
  }

  const detectTailscale = async () => {
    setDetecting(true)
    setTailscaleAvailable(null)
    try {
      const result = await getTailscaleStatus()
      const available = result?.available === true
      setTailscaleAvailable(available)
      if (available && result?.hostname) setTailscaleHost(result.hostname)
    } catch {
      setTailscaleAvailable(false)
    } finally {
      setDetecting(false)
    }
  }

  useEffect(() => {
    if (route !== 'tailscale' || detectionStarted.current) return
    detectionStarted.current = true
    void detectTailscale()
    // detectTailscale only reads stable setters
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [route])

  if (online && !routeChosen) {
    setRouteChosen(true)
    setRoute('relay')
  }

  useEffect(() => {
    if (!deviceIdCopied) return
    const timer = setTimeout(() => setDeviceIdCopied(false), 1_500)
    return () => clearTimeout(timer)
  }, [deviceIdCopied])

  const section = (url: string) => ({ enabled: relaySection.enabled === true, url })
  const act = async (name: Exclude<BusyAction, null>, failure: string, steps: () => Promise<unknown>) => {
    setBusy(name)
    setActionError('')
    try {
      await steps()
      await relay.refreshRelayStatus().catch(() => {})
    } catch {
      setActionError(failure)
    } finally {
      setBusy(null)
    }
  }

  const pauseRelay = () => act('pause', t('remote.pauseFailed'), () => relay.pause())
  const resumeRelay = () =>
    act('resume', t('remote.resumeFailed'), async () => {
      await relay.setRelayConfig(section(effectiveRelayUrl))
      await relay.resume()
    })
  const retryRelay = () => {
    if (!effectiveRelayUrl) return
    return act('retry', t('remote.retryFailed'), async () => {
      await relay.setRelayConfig(section(effectiveRelayUrl))
      await relay.enableRelay(effectiveRelayUrl)
    })
  }
  const applyRelay = () => {
    if (!effectiveRelayUrl) return
    return act('apply', t('remote.applyRelayFailed'), async () => {
      await relay.setRelayConfig(section(effectiveRelayUrl))
      if (!paused) await relay.enableRelay(effectiveRelayUrl)
    })
  }
  const copyDeviceId = () => {
    copyText(status.deviceId ?? '')
      .then(() => setDeviceIdCopied(true))
      .catch(() => setActionError(t('remote.copyFailed')))
  }

  const endpoint = pairingEndpoint(route, {
    tailscaleHost,
    tunnelUrl,
    wsPort: config?.wsPort,
    relayOnline: online,
    pairingRelayUrl,
  })
  const pairDevice = () => {
    if (endpoint === null) return
    void relay.startPairing(route, endpoint)
    setView('qr')
  }
  const done = () => {
    setView('form')
    appStore.actions.updateRelayPairing(null)
  }

  const dot = online ? 'bg-green-500' : paused ? 'bg-slate-400' : 'bg-amber-500'
  const statusKey = online ? 'statusOnline' : paused ? 'statusPaused' : 'statusOffline'

  return (
    <div className="space-below-4" data-settings-tab="remote">
      <SettingsCard title={t('remote.phoneAccess')} description={t('remote.phoneAccessDescription')}>
        <div
          data-relay-status={online ? 'online' : paused ? 'paused' : 'offline'}
          className="flex items-center justify-between gap-3 rounded-md border border-border p-3"
        >
          <div className="flex min-w-0 items-start gap-3">
            <span className={mergeClassNames('mt-1.5 h-2 w-2 shrink-0 rounded-full', dot)} />
            <div className="min-w-0">
              <div className="text-sm font-medium">{t(`remote.${statusKey}`)}</div>
              <div className="text-xs text-muted-foreground">{t(`remote.${statusKey}Description`)}</div>
            </div>
          </div>
          <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void (online ? pauseRelay() : paused ? resumeRelay() : retryRelay())}>
            {online ? t('common.pause') : paused ? t('common.resume') : t('common.retry')}
          </Button>
        </div>
        {offline && status.error ? <p className="text-xs text-muted-foreground">{status.error}</p> : null}
        {actionError ? (
          <p role="alert" className="text-xs text-destructive">
            {actionError}
          </p>
        ) : null}

        <button
          type="button"
          className="flex w-full items-center justify-between rounded-md px-1 py-2 text-left"
          onClick={() => setAdvancedOpen((open) => !open)}
          aria-expanded={advancedOpen}
        >
          <span>
            <span className="block text-sm font-medium">{t('remote.advancedOptions')}</span>
            <span className="block text-xs text-muted-foreground">{t('remote.advancedDescription')}</span>
          </span>
          {advancedOpen ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
        </button>
        {advancedOpen ? (
          <div className="space-below-3" data-relay-advanced="">
            <SettingsRow label={t('remote.useCustomRelay')}>
              <Switch checked={customRelay} onCheckedChange={setCustomRelay} aria-label={t('remote.useCustomRelay')} />
            </SettingsRow>
            <p className="text-xs text-muted-foreground">{t('remote.useCustomRelayHint')}</p>
            <SettingsField label={t('remote.relayUrl')} help={customRelay ? t('remote.customRelayHint') : t('remote.officialRelayHint')}>
              {customRelay ? (
                <Input value={relayUrlField} placeholder={t('remote.relayUrlPlaceholder')} onChange={(e) => setRelayUrlField(e.target.value)} />
              ) : (
                <div className="rounded-md border border-border bg-muted px-3 py-2 text-sm">{DEFAULT_RELAY_URL}</div>
              )}
            </SettingsField>
            <Button size="sm" disabled={busy !== null || !changed || !effectiveRelayUrl} onClick={() => void applyRelay()}>
              {paused ? t('remote.saveRelayUrl') : t('remote.applyAndReconnect')}
            </Button>
            {status.deviceId ? (
              <SettingsRow label={t('remote.deviceId')}>
                <div className="flex items-center gap-2">
                  <span className="max-w-[220px] truncate font-mono text-xs">{status.deviceId}</span>
                  <Button size="sm" variant="outline" onClick={copyDeviceId}>
                    {deviceIdCopied ? t('remote.copied') : t('remote.copy')}
                  </Button>
                </div>
              </SettingsRow>
            ) : null}
          </div>
        ) : null}
      </SettingsCard>

      <SettingsCard title={t('remote.pairedDevices')} description={t('remote.pairedDevicesDescription')}>
        {relay.pairedDevices.length === 0 && view === 'form' ? <p className="text-xs text-muted-foreground">{t('remote.noDevices')}</p> : null}
        <ul className="space-below-2" data-paired-devices="">
          {relay.pairedDevices.map((device) => (
            <li key={device.phoneId} data-phone-id={device.phoneId} className="flex items-center justify-between gap-3 rounded-md border border-border p-3">
              <div className="min-w-0">
                <div className="text-sm font-medium">{device.name}</div>
                <div className="flex items-center gap-2 text-xs text-muted-foreground">
                  {device.routeType ? <span>{t(ROUTE_LABEL[device.routeType] ?? device.routeType)}</span> : null}
                  {device.endpoint ? <span className="max-w-[180px] truncate">{device.endpoint}</span> : null}
                  <span>{formatDate(device.pairedAt)}</span>
                </div>
              </div>
              <Button size="sm" variant="outline" onClick={() => void relay.removeDevice(device.phoneId).catch(() => {})}>
                {t('remote.revoke')}
              </Button>
            </li>
          ))}
        </ul>
        {view === 'form' ? (
          <div className="space-below-3">
            <Label>{t('remote.pairing.selectRoute')}</Label>
            <Select
              value={route}
              onValueChange={(value) => {
                setRoute(value as PairRoute)
                setRouteChosen(true)
              }}
            >
              <SelectTrigger aria-label={t('remote.pairing.selectRoute')}>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="tailscale">{t('remote.routeTailscale')}</SelectItem>
                <SelectItem value="tunnel">{t('remote.routeTunnel')}</SelectItem>
                <SelectItem value="relay" disabled={!online}>
                  {online ? t('remote.routeRelay') : `${t('remote.routeRelay')} (${t('remote.relayNotConnected')})`}
                </SelectItem>
              </SelectContent>
            </Select>
            {route === 'tailscale' ? (
              detecting ? (
                <p className="text-xs text-muted-foreground">{t('remote.tailscaleDetecting')}</p>
              ) : (
                <div className="space-below-1.5">
                  <Input value={tailscaleHost} placeholder={t('remote.tailscaleHostPlaceholder')} onChange={(e) => setTailscaleHost(e.target.value)} />
                  {tailscaleAvailable ? (
                    <p className="text-xs text-green-600">{t('remote.tailscaleDetected')}</p>
                  ) : (
                    <p className="flex items-center gap-2 text-xs text-muted-foreground">
                      {t('remote.tailscaleNotDetected')}
                      <Button size="sm" variant="ghost" onClick={() => void detectTailscale()}>
                        {t('remote.tailscaleRetry')}
                      </Button>
                    </p>
                  )}
                </div>
              )
            ) : null}
            {route === 'tunnel' ? (
              <Input value={tunnelUrl} placeholder={t('remote.tunnelUrlPlaceholder')} onChange={(e) => setTunnelUrl(e.target.value)} />
            ) : null}
            {route === 'relay' ? (
              <p className="text-xs text-muted-foreground">
                {t('remote.relayUrl')}: {pairingRelayUrl}
              </p>
            ) : null}
            <Button size="sm" disabled={endpoint === null} onClick={pairDevice}>
              {t('remote.pairDevice')}
            </Button>
          </div>
        ) : (
          <div className="space-below-3">
            {relay.pairingInfo ? (
              <PairingQrCode pairingInfo={relay.pairingInfo} />
            ) : (
              <p className="text-xs text-muted-foreground">{t('remote.pairing.generating')}</p>
            )}
            <Button size="sm" variant="outline" onClick={done}>
              {t('remote.pairing.done')}
            </Button>
          </div>
        )}
      </SettingsCard>

      <RemoteSidecarsSection />
    </div>
  )
}
