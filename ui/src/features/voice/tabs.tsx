import { SettingsTabPlaceholder, type SettingsTabProps } from '../../components/settings'

export function VoiceSettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="voice" />
}
export function LlmSettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="llm" />
}
