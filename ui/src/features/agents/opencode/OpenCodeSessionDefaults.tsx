import { useTranslation } from 'react-i18next'
import { SettingsCard } from '../../../components/settings'
import { SessionDefault } from './SessionDefault'

const EFFORTS = [
  ['low', 'Low'],
  ['medium', 'Medium'],
  ['high', 'High'],
  ['xhigh', 'Xhigh'],
  ['max', 'Max'],
] as const

export interface SessionDefaultsProps {
  effort: string
  mode: string
  onChoose: (option: 'effort' | 'mode', value: string) => void
}

// The effort and mode a new session starts with.
export function OpenCodeSessionDefaults({ effort, mode, onChoose }: SessionDefaultsProps) {
  const { t } = useTranslation()
  return (
    <SettingsCard title={t('settings.opencode.sessionDefaults.title')}>
      <SessionDefault
        label={t('settings.opencode.sessionDefaults.effort.label')}
        hint={t('settings.opencode.sessionDefaults.effort.hint')}
        value={effort}
        choices={EFFORTS.map(([v, l]) => [v, l])}
        onChoose={(v) => onChoose('effort', v)}
      />
      <SessionDefault
        label={t('settings.opencode.sessionDefaults.mode.label')}
        hint={t('settings.opencode.sessionDefaults.mode.hint')}
        value={mode}
        choices={[
          ['build', t('settings.opencode.sessionDefaults.mode.build')],
          ['plan', t('settings.opencode.sessionDefaults.mode.plan')],
        ]}
        onChoose={(v) => onChoose('mode', v)}
      />
    </SettingsCard>
  )
}
