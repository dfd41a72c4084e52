// The message composer (text, images, slash commands, voice input), shared by the chat and the team channel.
export { ChatComposer, type ChatComposerProps, type ComposerHandle } from './ChatComposer'
export type { SlashCommand } from './slashCommands'
export { useVoiceTranscription, type Transcript, type VoiceController } from './voice/useVoiceTranscription'
export { useVoiceRecorder, MAX_RECORDING_SECONDS, type VoiceRecorder, type RecorderState } from './voice/useVoiceRecorder'
export { appendTranscript } from './voice/voiceRules'
export { ActiveVoiceContext, usePublishVoice, VoicePublisher } from './voice/VoicePublisher'
