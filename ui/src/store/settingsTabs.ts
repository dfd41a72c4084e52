export const SETTINGS_TABS = ['general', 'agents', 'integrations', 'voice', 'llm', 'shortcuts', 'remote', 'assistants', 'privacy', 'advanced', 'about'] as const

export type SettingsTabId = (typeof SETTINGS_TABS)[number]

export function isSettingsTab(value: unknown): value is SettingsTabId {
  return typeof value === 'string' && (SETTINGS_TABS as readonly string[]).includes(value)
}
