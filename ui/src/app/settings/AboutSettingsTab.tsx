import { useState } from 'react'
import type { SettingsTabProps } from '../../components/settings'
import { FeedbackDialog } from '../../features/privacy'
import { AppInfoPanel, ChangelogViewer } from '../../features/updates'

// The About tab of the dialog: the update screens with the changelog and the feedback dialog.
export function AboutSettingsTab(_props: SettingsTabProps) {
  const [feedbackOpen, setFeedbackOpen] = useState(false)
  return (
    <>
      <AppInfoPanel changelog={<ChangelogViewer />} onReportIssue={() => setFeedbackOpen(true)} />
      <FeedbackDialog open={feedbackOpen} onOpenChange={setFeedbackOpen} />
    </>
  )
}
