export { SETTINGS_TABS, isSettingsTab, type SettingsTabId } from './settingsTabs'
export { settingsDialogStore, createSettingsDialogStore, type SettingsDialogState, type SettingsDialogStore } from './settingsDialogStore'
export { SettingsDialog } from './SettingsDialog'
export { SettingsView } from './SettingsView'
export type { SettingsTabProps } from './SettingsView'
export { SettingsCard, SettingsRow, SaveStatusBadge, McpValidationBanner, type McpValidationIssue } from './settingsParts'
export { useSaveStatus, type SaveStatus } from './useSaveStatus'
export {
  useTheme,
  useIsDark,
  useWindowWidth,
  setTheme,
  getTheme,
  subscribeTheme,
  readStoredTheme,
  THEME_STORAGE_KEY,
  type ThemePreference,
} from './theme'
