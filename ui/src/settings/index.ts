export {
  GeneralSettingsTab,
  AgentsSettingsTab,
  IntegrationsSettingsTab,
  ShortcutsSettingsTab,
  AssistantsSettingsTab,
  PrivacySettingsTab,
  AdvancedSettingsTab,
} from './tabs'
export type { SettingsTabProps } from './SettingsTabPlaceholder'
export { McpServerPage, type McpServer } from './McpServerPage'
export { TriggersDialog } from './TriggersDialog'
export { triggersDialogStore, type TriggersDialogState } from './triggersDialogStore'
