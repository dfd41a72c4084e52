import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { SettingsCard, SettingsRow, useLeaveField, useSaveStatus, type SettingsTabProps } from '../../components/settings'
import { ChoiceSelect, Input } from '../../components/ui'
import { setLanguage } from '../../lib/i18n'
import { useTheme, type ThemePreference } from '../../lib/theme'
import { useTransportMode } from '../../lib/transport'
import { useConfig } from '../../store/useConfig'

const LANGUAGES = [
  ['en-US', 'English'],
  ['zh-CN', '简体中文'],
] as const

const textOf = (value: unknown): string => (typeof value === 'string' ? value : '')

export function GeneralSettingsTab(_props: SettingsTabProps) {
  const { t, i18n } = useTranslation()
  const { config, updateConfig } = useConfig()
  const { theme, setTheme } = useTheme()
  const remote = useTransportMode() === 'remote'
  const languageStatus = useSaveStatus()
  const themeStatus = useSaveStatus()
  const networkStatus = useSaveStatus()
  const cwdStatus = useSaveStatus()

  const storedCwd = textOf(config?.defaultCronCwd)
  const [cwdDraft, setCwdDraft] = useState(storedCwd)
  // A new stored value replaces the draft; typing alone keeps it.
  const [draftBase, setDraftBase] = useState(storedCwd)
  if (draftBase !== storedCwd) {
    setDraftBase(storedCwd)
    setCwdDraft(storedCwd)
  }

  const network = textOf(config?.networkEnvironment) || 'cn'

  const chooseLanguage = (language: string) => {
    void setLanguage(language)
    updateConfig('language', language)
    languageStatus.trigger()
  }

  const chooseTheme = (next: string) => {
    setTheme(next as ThemePreference)
    themeStatus.trigger()
  }

  const chooseNetwork = (next: string) => {
    updateConfig('networkEnvironment', next)
    networkStatus.trigger()
  }

  const leaveCwd = () => {
    const value = cwdDraft.trim()
    if (value === storedCwd) return
    updateConfig('defaultCronCwd', value === '' ? undefined : value)
    cwdStatus.trigger()
  }
  const cwdLeave = useLeaveField(leaveCwd)

  const cwdHelp = remote
    ? "Interpreted on the remote sidecar host. Leave empty to fall back to that sidecar's own directory."
    : "Used when a trigger leaves its working directory blank. Leave empty to fall back to the sidecar's own directory."

  return (
    <div className="space-below-4">
      <SettingsCard title={t('settings.general.preferences')}>
        <SettingsRow label={t('settings.general.language')} save={languageStatus}>
          <ChoiceSelect
            value={i18n.language}
            onValueChange={chooseLanguage}
            choices={LANGUAGES.map(([value, label]) => ({ value, label }))}
            className="w-44"
            aria-label={t('settings.general.language')}
          />
        </SettingsRow>
        <SettingsRow label={t('settings.general.theme')} save={themeStatus}>
          <ChoiceSelect
            value={theme}
            onValueChange={chooseTheme}
            choices={[
              { value: 'system', label: t('settings.general.themeSystem') },
              { value: 'light', label: t('settings.general.themeLight') },
              { value: 'dark', label: t('settings.general.themeDark') },
            ]}
            className="w-44"
            aria-label={t('settings.general.theme')}
          />
        </SettingsRow>
        <SettingsRow label={t('settings.general.networkEnvironment')} save={networkStatus}>
          <ChoiceSelect
            value={network}
            onValueChange={chooseNetwork}
            choices={[
              { value: 'cn', label: t('settings.general.networkCn') },
              { value: 'global', label: t('settings.general.networkGlobal') },
            ]}
            className="w-44"
            aria-label={t('settings.general.networkEnvironment')}
          />
        </SettingsRow>
      </SettingsCard>
      <SettingsCard title={t('settings.general.scheduledTasks', 'Scheduled tasks')}>
        <div className="space-below-1.5">
          <SettingsRow label={t('settings.general.defaultCronCwd', 'Default working directory')} save={cwdStatus}>
            <Input
              className="w-64"
              aria-label={t('settings.general.defaultCronCwd', 'Default working directory')}
              value={cwdDraft}
              placeholder={remote ? '/srv/project' : '/path/to/project'}
              onChange={(e) => setCwdDraft(e.target.value)}
              {...cwdLeave}
            />
          </SettingsRow>
          <p className="text-xs text-muted-foreground">{t('settings.general.defaultCronCwdHelp', cwdHelp)}</p>
        </div>
      </SettingsCard>
    </div>
  )
}
