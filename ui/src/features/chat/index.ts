// Public surface of the chat feature: the main view the app mounts, its tabs store (read by the
// browser tests' harness), and the session controls the team channel's member columns use.
export { MainChatView, type MainChatViewSlots } from './main/MainChatView'
export type { MainViewModel } from './main/useMainViewModel'
export { MainPanelControlsContext, type MainPanelControls } from './main/mainPanels'
export { useResolvedShortcuts } from './main/MainShortcutBinder'
export { chatTabsStore } from './tabs/chatTabsStore'
export { SessionControls } from './controls/SessionControls'
export { loadMessageList } from './main/ChatArea'
export { useFileDrop } from './main/useFileDrop'
export { useSessionStatus } from './status/useSessionStatus'
export { SessionStatusDot } from './status/StatusMarks'
