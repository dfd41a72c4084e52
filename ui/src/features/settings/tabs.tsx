export { ShortcutsTab as ShortcutsSettingsTab } from './shortcuts/ShortcutsTab'
export { AssistantsTab as AssistantsSettingsTab } from './assistants/AssistantsTab'
import type { SettingsTabProps } from '../../components/settings'
import { AgentsSettingsTab as AgentsTab } from '../agents'
import { McpServerList } from '../mcp'
import { PrivacyTab } from '../privacy'

export function AgentsSettingsTab(props: SettingsTabProps) {
  return <AgentsTab {...props} />
}
export function IntegrationsSettingsTab(props: SettingsTabProps) {
  return <McpServerList {...props} />
}
export function PrivacySettingsTab(props: SettingsTabProps) {
  return <PrivacyTab {...props} />
}
// The advanced tab is an empty page.
export function AdvancedSettingsTab(_props: SettingsTabProps) {
  return <div data-settings-tab="advanced" className="flex flex-col" />
}
