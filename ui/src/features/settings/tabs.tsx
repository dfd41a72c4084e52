export { ShortcutsTab as ShortcutsSettingsTab } from './shortcuts/ShortcutsTab'
export { AssistantsTab as AssistantsSettingsTab } from './assistants/AssistantsTab'
import { SettingsTabPlaceholder, type SettingsTabProps } from '../../components/settings'

export function AgentsSettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="agents" />
}
export function IntegrationsSettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="integrations" />
}
export function PrivacySettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="privacy" />
}
// The advanced tab is an empty page.
export function AdvancedSettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="advanced" />
}
