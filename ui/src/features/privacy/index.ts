// The privacy tab (crash-report consent, the anonymous id) and the feedback dialog.
export { PrivacyTab } from './PrivacyTab'
export { FeedbackDialog, type FeedbackDialogProps } from './FeedbackDialog'
