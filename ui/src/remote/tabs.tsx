import { AboutTab } from '../features/updates'
import { SettingsTabPlaceholder, type SettingsTabProps } from '../settings/SettingsTabPlaceholder'

export function VoiceSettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="voice" />
}
export function LlmSettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="llm" />
}
export function RemoteSettingsTab(_props: SettingsTabProps) {
  return <SettingsTabPlaceholder tab="remote" />
}
export function AboutSettingsTab(_props: SettingsTabProps) {
  return <AboutTab />
}
