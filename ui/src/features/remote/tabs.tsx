import { SettingsTabPlaceholder, type SettingsTabProps } from '../../components/settings'

export function RemoteSettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="remote" />
}
