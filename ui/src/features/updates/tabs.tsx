import { SettingsTabPlaceholder, type SettingsTabProps } from '../../components/settings'

export function AboutSettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="about" />
}
