// The state of a fresh page, and of the page after the backend changes: each slice's own.
import { initialChannelsState } from './channelSlice'
import { initialConnectionState } from './connectionSlice'
import { initialIntegrationsState } from './integrationsSlice'
import { initialMessagesState } from './messagesSlice'
import { initialPermissionsState } from './permissionsSlice'
import { initialSessionListState } from './sessionListSlice'
import type { AppState } from './storeTypes'
import { initialUiState } from './uiSlice'

export function initialAppState(activeSessionId: string | null, sidebarCollapsed: boolean): AppState {
  return {
    ...initialConnectionState(),
    ...initialSessionListState(activeSessionId),
    ...initialMessagesState(),
    ...initialChannelsState(),
    ...initialPermissionsState(),
    ...initialIntegrationsState(),
    ...initialUiState(sidebarCollapsed),
  }
}
