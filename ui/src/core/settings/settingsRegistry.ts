import type { ComponentType } from 'react'
import type { SettingsTabId } from './settingsTabs'

export interface SettingsTabProps {
  setActiveTab: (tab: SettingsTabId) => void
}

// The tab bodies and the MCP server page belong to the settings screens; they register here
// when their module loads. A tab without a registered body shows an empty page.
const tabComponents = new Map<SettingsTabId, ComponentType<SettingsTabProps>>()
let mcpServerPage: ComponentType | null = null

export function registerSettingsTab(id: SettingsTabId, component: ComponentType<SettingsTabProps>): void {
  tabComponents.set(id, component)
}

export function settingsTabComponent(id: SettingsTabId): ComponentType<SettingsTabProps> | undefined {
  return tabComponents.get(id)
}

export function registerMcpServerPage(component: ComponentType): void {
  mcpServerPage = component
}

export function getMcpServerPage(): ComponentType | null {
  return mcpServerPage
}
