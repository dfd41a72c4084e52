import { useState } from 'react'
import type { SettingsTabProps } from '../../../components/settings'
import { FeedbackDialog } from '../../privacy'
import { AboutTab } from '../../updates'
import { ChangelogViewer } from '../changelog/ChangelogViewer'

// The About tab of the dialog: the update screens with this feature's changelog and the feedback dialog.
export function AboutSettingsTab(_props: SettingsTabProps) {
  const [feedbackOpen, setFeedbackOpen] = useState(false)
  return (
    <>
      <AboutTab changelog={<ChangelogViewer />} onReportIssue={() => setFeedbackOpen(true)} />
      <FeedbackDialog open={feedbackOpen} onOpenChange={setFeedbackOpen} />
    </>
  )
}
