import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { SettingsCard, SettingsRow } from '../../components/settings'
import { Button } from '../../components/ui'
import { SoftwareUpdateSection } from './SoftwareUpdateSection'
import { APP_VERSION } from './version'

export interface AppInfoPanelProps {
  // Opens the feedback dialog; the button is disabled without it.
  onReportIssue?: () => void
  // The changelog, shown last.
  changelog?: ReactNode
}

// The About tab's body: the version, the software updates, the report-issue entry and a slot for
// the changelog (the app's About tab puts it together with the feedback dialog).
export function AppInfoPanel({ onReportIssue, changelog }: AppInfoPanelProps) {
  const { t } = useTranslation()
  return (
    <div className="space-below-4" data-about-tab="">
      <SettingsCard title={t('settings.about.title')}>
        <SettingsRow label={t('settings.about.version')}>
          <span className="text-sm font-medium" data-app-version="">
            {APP_VERSION}
          </span>
        </SettingsRow>
      </SettingsCard>
      <SoftwareUpdateSection />
      <SettingsCard title={t('settings.about.feedback')}>
        <SettingsRow label={t('settings.about.reportIssue')}>
          <Button variant="outline" size="sm" disabled={!onReportIssue} onClick={onReportIssue}>
            {t('settings.about.reportIssue')}
          </Button>
        </SettingsRow>
      </SettingsCard>
      {changelog}
    </div>
  )
}
