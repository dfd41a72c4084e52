// The application store's types, put together from those each slice declares.
import type { ChannelActions, ChannelsState } from './channelSlice'
import type { ConnectionActions, ConnectionHelpers, ConnectionState } from './connectionSlice'
import type { IntegrationActions, IntegrationHelpers, IntegrationsState } from './integrationsSlice'
import type { MessageActions, MessageHelpers, MessagesState } from './messagesSlice'
import type { PermissionActions, PermissionsState } from './permissionsSlice'
import type { SessionListActions, SessionListHelpers, SessionListState } from './sessionListSlice'
import type { UiActions, UiState } from './uiSlice'

export type AppState = ConnectionState & SessionListState & MessagesState & ChannelsState & PermissionsState & IntegrationsState & UiState

export interface StoreActions {
  // Forgets everything of the backend in use, before another one is used.
  resetBackendScopedState(): void
}

export type AppActions = StoreActions &
  ConnectionActions &
  SessionListActions &
  MessageActions &
  ChannelActions &
  PermissionActions &
  IntegrationActions &
  UiActions

// What a slice offers the others (beyond the actions everyone may call).
export interface SliceHelpers {
  connection: ConnectionHelpers
  sessionList: SessionListHelpers
  messages: MessageHelpers
  integrations: IntegrationHelpers
}
