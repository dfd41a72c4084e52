// What the settings frame hands every tab.
export interface SettingsTabProps {
  // Takes a tab id; anything else is ignored.
  setActiveTab?: (tabId: string) => void
}

// Stands in for a settings tab whose screen lives in its own area.
export function SettingsTabPlaceholder({ tab }: { tab: string }) {
  return <div data-settings-tab={tab} className="p-6" />
}
