// What the settings frame hands every tab.
export interface SettingsTabProps {
  // Takes a tab id; anything else is ignored.
  setActiveTab?: (tabId: string) => void
}
