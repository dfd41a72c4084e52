import { useState } from 'react'
import type { SettingsTabProps } from '../../components/settings'
import { FeedbackDialog } from '../privacy'
import { AboutTab } from './AboutTab'

export function AboutSettingsTab(_props: SettingsTabProps) {
  const [feedbackOpen, setFeedbackOpen] = useState(false)
  return (
    <>
      <AboutTab onReportIssue={() => setFeedbackOpen(true)} />
      <FeedbackDialog open={feedbackOpen} onOpenChange={setFeedbackOpen} />
    </>
  )
}
