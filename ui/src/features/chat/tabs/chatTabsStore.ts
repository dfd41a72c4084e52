import { bridge, rpcChannels } from '../../../lib/protocol'
import { localTransport } from '../../../lib/transport'
import { appStore } from '../../../store'
import { browserStorage } from '../../../store/safeStorage'
import { createChatTabsStore } from './createChatTabsStore'

// The page's one chat tabs store; the application store drives it on backend events and resets.
export const chatTabsStore = createChatTabsStore({
  invoke: (channel, params) => bridge.invoke(channel === 'tabs.report' ? rpcChannels.tabs.report : rpcChannels.session.close, params),
  onTransportState: (listener) => localTransport.onStateChange(listener),
  storage: browserStorage(),
})

appStore.peers.chatTabs = chatTabsStore
