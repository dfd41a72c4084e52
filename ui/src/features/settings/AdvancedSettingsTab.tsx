import type { SettingsTabProps } from '../../components/settings'

// The advanced tab is an empty page.
export function AdvancedSettingsTab(_props: SettingsTabProps) {
  return <div data-settings-tab="advanced" className="flex flex-col" />
}
