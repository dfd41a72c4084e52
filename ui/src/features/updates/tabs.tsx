import type { SettingsTabProps } from '../../components/settings'
import { AboutTab } from './AboutTab'

export function AboutSettingsTab(_props: SettingsTabProps) {
  return <AboutTab />
}
