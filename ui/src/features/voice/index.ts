// Voice input: the bridge for global dictation, the voice and local-model tabs.
export { GlobalVoiceBridge } from './dictation/GlobalVoiceBridge'
export { VoiceSettingsTab } from './screens/VoiceSettingsTab'
export { LlmSettingsTab } from './screens/LlmSettingsTab'
