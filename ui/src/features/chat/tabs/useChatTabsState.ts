import { useStore } from '../../../lib/store'
import { chatTabsStore } from './chatTabsStore'
import type { ChatTabsState } from './chatTabsRules'

export function useChatTabsState(): ChatTabsState {
  return useStore(chatTabsStore)
}
