// The pieces every settings tab is built from, whichever feature the tab belongs to.
export {
  SettingsCard,
  SettingsRow,
  SettingsLabel,
  SettingsField,
  SaveStatusBadge,
  McpValidationBanner,
  type McpValidationIssue,
  type SaveState,
} from './settingsParts'
export { useSaveStatus, type SaveStatus } from './useSaveStatus'
export type { SettingsTabProps } from './settingsTabProps'
export { normalizeKeyInput } from './keyInput'
export { PasswordInput, type PasswordInputProps } from './PasswordInput'
export { AsyncActionButton, type AsyncActionButtonProps } from './AsyncActionButton'
export { BackButton } from './BackButton'
export { useLeaveField } from './useLeaveField'
