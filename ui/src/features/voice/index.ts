// Voice input: the recorder, the bridge for global dictation, the voice and local-model tabs.
export { useVoiceRecorder, MAX_RECORDING_SECONDS, type VoiceRecorder, type RecorderState } from './useVoiceRecorder'
export { GlobalVoiceBridge } from './GlobalVoiceBridge'
export { VoiceSettingsTab, LlmSettingsTab } from './tabs'
