import { AgentPageHeader } from '../AgentPageHeader'

// Filled in by the OpenCode page's own change.
export function OpenCodeSettingsPage({ onBack }: { onBack: () => void }) {
  return <AgentPageHeader agent="opencode" status="connecting" onBack={onBack} />
}
