// The settings dialog's frame and the settings' own tabs (general, shortcuts, assistants, advanced),
// and the triggers dialog. The app puts the dialog together.
export { SettingsView, type SettingsTabRegistry } from './SettingsView'
export { GeneralSettingsTab } from './GeneralSettingsTab'
export { ShortcutsTab } from './shortcuts/ShortcutsTab'
export { AssistantsTab } from './assistants/AssistantsTab'
export { AdvancedSettingsTab } from './AdvancedSettingsTab'
export { TriggersDialog } from './TriggersDialog'
