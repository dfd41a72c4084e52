// Public surface of the chat feature.
export { MainChatView, type MainChatViewSlots } from './main/MainChatView'
export type { MainViewModel } from './main/useMainViewModel'
export { MainPanelControlsContext, type MainPanelControls } from './main/mainPanels'
export { useResolvedShortcuts } from './main/MainShortcutBinder'
export { chatTabsStore } from './tabs/chatTabsStore'
export { isPendingTabId, type ChatTabsState, type PendingTab, type PendingOperation } from './tabs/chatTabsRules'
export { useChatTabs } from './tabs/useChatTabs'
export { useSessionStatus, useChannelStatus, useTabStatus } from './status/useSessionStatus'
export { SessionStatusDot, ChannelStatusIcon } from './status/StatusMarks'
export { SESSION_STATUS_ORDER, higherSessionStatus, sessionStatusOf, type SessionStatus } from './status/sessionStatus'
export { listEnabledAgents, agentDisplayName, agentShortName, fallbackAgent, type AgentOption } from './agents/agentTable'
export { AgentBadge } from './agents/AgentBadge'
// The chat's Markdown renderer (GFM, line breaks, highlighted code, path links), also for Markdown
// documents elsewhere; MarkdownBaseDirContext gives the folder that relative images and links resolve against.
export { Markdown, MarkdownBaseDirContext, loadMarkdown, type MarkdownProps } from './markdown'
// Local images read through the backend, kept for the page's life (the preview's cover images too).
export { useLocalImage } from './markdown'
// Pieces the team channel screen draws with.
export { ChatComposer, type ChatComposerProps, type ComposerHandle } from './composer/ChatComposer'
export { SessionControls } from './controls/SessionControls'
export { useVoiceTranscription, type VoiceController } from './voice/useVoiceTranscription'
export { appendTranscript } from './voice/voiceRules'
export { ChatMessageView, SessionInitErrorBanner, useMessageListScroll, loadMessageList } from './messages'
// How paths in messages and Markdown open; without it an open is only noted.
export { PathOpeningProvider, type PathOpening } from './markdown'
