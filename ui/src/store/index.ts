export { appStore, appActions } from './appStore'
export {
  createAppStore,
  initialAppState,
  errorMessage,
  backendScopedStorageKeys,
  BACKEND_SCOPED_RESET_EVENT,
  ACTIVE_SESSION_KEY,
  SIDEBAR_COLLAPSED_KEY,
  EMPTY_MESSAGES,
  type AppStore,
  type AppStoreDeps,
  type AppActions,
  type ToastApi,
} from './createAppStore'
export { mergeAgentStatus } from './agentStatus'
export { mergeHistoryPage, settleStreamingMessages } from './historyMerge'
export { applyMessageDelta, applyDeltaToList } from './messageReducer'
export { qoderLoginStatusText, STALE_MARKER_DELAY_MS } from './lifecycle'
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
export * from './storeTypes'
export * from './hooks'
export { settingsDialogStore, createSettingsDialogStore, type SettingsDialogState, type SettingsDialogStore } from './settingsDialogStore'
export { SETTINGS_TABS, isSettingsTab, type SettingsTabId } from './settingsTabs'
export {
  useConfig,
  updateConfig,
  updateConfigAsync,
  updateConfigBatch,
  updateConfigBatchAsync,
  type UseConfig,
  type ConfigRecord,
} from './useConfig'
