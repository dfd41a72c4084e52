export { appStore, appActions } from './appStore'
export { createAppStore, type AppStore } from './createAppStore'
export { errorMessage, type AppStoreDeps, type ToastApi, type StoreCore } from './storeCore'
export type { AppActions, AppState } from './storeTypes'
export { initialAppState } from './initialState'
export { backendScopedStorageKeys, BACKEND_SCOPED_RESET_EVENT, qoderLoginStatusText, STALE_MARKER_DELAY_MS } from './connectionSlice'
export {
  ACTIVE_SESSION_KEY,
  type SessionInitState,
  type SessionUsage,
  type SessionListItem,
  type ModesRecord,
  type ModelsRecord,
  type SessionsSlice,
} from './sessionListSlice'
export { EMPTY_MESSAGES, type Attachment } from './messagesSlice'
export type { PermissionRequest } from './permissionsSlice'
export type { McpServer } from './integrationsSlice'
export { defaultAgentStatus, mergeAgentStatus, type AgentStatus } from './agentStatus'
export { SIDEBAR_COLLAPSED_KEY } from './uiSlice'
export { mergeHistoryPage, settleStreamingMessages } from './historyMerge'
export { applyMessageDelta, applyDeltaToList, applyDeltasToList } from './messageReducer'
export type { ChatTabsPeer, TerminalsPeer, StorePeers } from './peers'
export {
  channelHistoryKey,
  involvesUser,
  emptyChannelEntry,
  appendChannelMessage,
  mergePendingChannelMessages,
  CHANNEL_PAGE_SIZE,
  type ChannelEntry,
  type ChannelMessage,
  type ChannelMember,
  type ChannelTask,
  type ChannelRecord,
  type ChannelsSlice,
} from './channelSlice'
export * from './messageTypes'
export * from './hooks'
export { settingsDialogStore, createSettingsDialogStore, type SettingsDialogState, type SettingsDialogStore } from './settingsDialogStore'
export { SETTINGS_TABS, isSettingsTab, type SettingsTabId } from './settingsTabs'
export { useConfig, updateConfig, updateConfigAsync, updateConfigBatch, updateConfigBatchAsync, type UseConfig, type ConfigRecord } from './useConfig'
export { triggersDialogStore, type TriggersDialogState } from './triggersDialogStore'
// The rest reach the pages through useChat.
export { sendMessage, retryMessage, cancelRequest, forceStopRequest, respondToPermission } from './chatOperations'
export { useChat } from './useChat'
export { usePersonas, useSkills, type PersonaRecord } from './useAssistantLists'
