import { useSyncExternalStore } from 'react'
import { chatTabsStore } from './chatTabsStore'
import type { ChatTabsState } from './chatTabsRules'

export function useChatTabsState(): ChatTabsState {
  return useSyncExternalStore(chatTabsStore.subscribe, chatTabsStore.getSnapshot, chatTabsStore.getSnapshot)
}
