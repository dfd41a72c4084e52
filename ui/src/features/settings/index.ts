// The settings dialog: its frame, its own tabs and the triggers dialog.
export { SettingsDialog } from './SettingsDialog'
export { SettingsView } from './SettingsView'
export { GeneralSettingsTab } from './GeneralSettingsTab'
export {
  AgentsSettingsTab,
  IntegrationsSettingsTab,
  ShortcutsSettingsTab,
  AssistantsSettingsTab,
  PrivacySettingsTab,
  AdvancedSettingsTab,
} from './tabs'
export { TriggersDialog } from './TriggersDialog'
export { triggersDialogStore, type TriggersDialogState } from '../../store'
