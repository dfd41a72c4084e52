export interface SettingsTabProps {
  setActiveTab?: (tabId: string) => void
}

// Stands in for a settings tab whose screen lives in its own area.
export function SettingsTabPlaceholder({ tab }: { tab: string }) {
  return <div data-settings-tab={tab} className="p-6" />
}
