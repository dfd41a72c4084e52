import { Bot, Cpu, Info, Keyboard, Mic, Plug, Settings2, Shield, SlidersHorizontal, Smartphone, Sparkles } from 'lucide-react'
import { AgentsSettingsTab } from '../../features/agents'
import { McpServerList } from '../../features/mcp'
import { PrivacyTab } from '../../features/privacy'
import { RemoteSettingsTab } from '../../features/remote'
import { AdvancedSettingsTab, AssistantsTab, GeneralSettingsTab, ShortcutsTab, type SettingsTabRegistry } from '../../features/settings'
import { LlmSettingsTab, VoiceSettingsTab } from '../../features/voice'
import { AboutSettingsTab } from './AboutSettingsTab'

// The settings dialog's tabs: each feature's tab under its icon (the order is SETTINGS_TABS').
export const SETTINGS_TAB_REGISTRY: SettingsTabRegistry = {
  general: { icon: Settings2, component: GeneralSettingsTab },
  agents: { icon: Bot, component: AgentsSettingsTab },
  integrations: { icon: Plug, component: McpServerList },
  voice: { icon: Mic, component: VoiceSettingsTab },
  llm: { icon: Cpu, component: LlmSettingsTab },
  shortcuts: { icon: Keyboard, component: ShortcutsTab },
  remote: { icon: Smartphone, component: RemoteSettingsTab },
  assistants: { icon: Sparkles, component: AssistantsTab },
  privacy: { icon: Shield, component: PrivacyTab },
  advanced: { icon: SlidersHorizontal, component: AdvancedSettingsTab },
  about: { icon: Info, component: AboutSettingsTab },
}
