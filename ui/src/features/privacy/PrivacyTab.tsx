import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { SettingsCard, SettingsRow, type SettingsTabProps } from '../../components/settings'
import { Button, Switch } from '../../components/ui'
import { openExternalUrl } from '../../lib/openExternalUrl'
import { privacyPolicyUrl, shortAnonId } from './telemetryState'
import { useTelemetry } from './useTelemetry'

const BULLETS = ['errors', 'context', 'anonId', 'breadcrumbs'] as const

export function PrivacyTab(_props: SettingsTabProps) {
  const { t, i18n } = useTranslation()
  const { state, setEnabled, markPrompted, resetAnonId } = useTelemetry()
  const [resetting, setResetting] = useState(false)

  if (!state) {
    return (
      <p className="text-sm text-muted-foreground" data-settings-tab="privacy">
        {t('settings.privacy.loading')}
      </p>
    )
  }

  const reset = async () => {
    setResetting(true)
    try {
      await resetAnonId()
    } finally {
      setResetting(false)
    }
  }

  return (
    <div className="space-below-4" data-settings-tab="privacy">
      <SettingsCard title={t('settings.privacy.title')} description={t('settings.privacy.description')}>
        {state.available && !state.consentPrompted ? (
          <div className="rounded-md border border-border bg-muted/40 p-3" data-consent-banner="">
            <p className="text-sm font-medium">{t('settings.privacy.consentBanner.title')}</p>
            <p className="mt-1 text-xs text-muted-foreground">{t('settings.privacy.consentBanner.body')}</p>
            <div className="mt-2 flex justify-end gap-2">
              <Button variant="ghost" size="sm" onClick={() => void markPrompted()}>
                {t('settings.privacy.consentBanner.decline')}
              </Button>
              <Button size="sm" onClick={() => void setEnabled(true)}>
                {t('settings.privacy.consentBanner.enable')}
              </Button>
            </div>
          </div>
        ) : null}
        <SettingsRow label={t('settings.privacy.crashReports')}>
          <Switch
            aria-label={t('settings.privacy.crashReports')}
            checked={state.crashReports === true}
            disabled={!state.available}
            onCheckedChange={(on) => void setEnabled(on)}
          />
        </SettingsRow>
        {!state.available ? <p className="text-xs text-muted-foreground">{t('settings.privacy.unavailable')}</p> : null}
        {state.available && state.crashReports === true ? (
          <>
            <SettingsRow label={t('settings.privacy.anonId')}>
              <span className="font-mono text-xs" data-anon-id="">
                {state.anonId ? shortAnonId(state.anonId) : t('settings.privacy.anonIdNone')}
              </span>
            </SettingsRow>
            <SettingsRow label={t('settings.privacy.resetAnonIdLabel')}>
              <Button variant="outline" size="sm" disabled={resetting || !state.anonId} onClick={() => void reset()}>
                {resetting ? t('settings.privacy.resetting') : t('settings.privacy.resetAnonId')}
              </Button>
            </SettingsRow>
          </>
        ) : null}
        {state.crashReports !== null ? <p className="text-xs text-muted-foreground">{t('settings.privacy.restartHint')}</p> : null}
      </SettingsCard>
      <SettingsCard title={t('settings.privacy.whatWeCollect')}>
        <ul className="space-below-1 text-sm">
          {BULLETS.map((b) => (
            <li key={b}>{`• ${t(`settings.privacy.bullet.${b}`)}`}</li>
          ))}
        </ul>
        <p className="text-sm text-muted-foreground">{t('settings.privacy.notCollected')}</p>
        <Button variant="link" size="sm" className="h-auto px-0" onClick={() => void openExternalUrl(privacyPolicyUrl(i18n.language))}>
          {t('settings.privacy.viewPolicy')}
        </Button>
      </SettingsCard>
    </div>
  )
}
