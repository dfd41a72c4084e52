import type { SettingsTabProps } from '../../../components/settings'
import { AboutTab } from '../../updates'
import { ChangelogViewer } from '../changelog/ChangelogViewer'

// The About tab of the dialog: the update screens with this feature's changelog.
export function AboutSettingsTab(_props: SettingsTabProps) {
  return <AboutTab changelog={<ChangelogViewer />} />
}
