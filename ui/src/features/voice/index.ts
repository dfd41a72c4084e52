// Voice input: the bridge for global dictation, the voice and local-model tabs.
export { GlobalVoiceBridge } from './GlobalVoiceBridge'
export { VoiceSettingsTab } from './VoiceSettingsTab'
export { LlmSettingsTab } from './LlmSettingsTab'
