export { VoiceSettingsTab } from './VoiceSettingsTab'
export { LlmSettingsTab } from './LlmSettingsTab'
