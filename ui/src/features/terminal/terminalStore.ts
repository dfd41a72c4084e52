import { bridge, rpcChannels } from '../../lib/protocol'
import { appStore } from '../../store'
import { browserStorage } from '../../store/safeStorage'
import { onRegion } from '../../components/regionEvents'
import { createTerminalStore } from './createTerminalStore'
import { loadTerminalView } from './terminalViewLoader'

// The page's one terminal store, created when the page loads; the application store's
// backend-scoped reset forgets its terminals through the peer entry.
export const terminalStore = createTerminalStore({
  invoke: async (channel, params) => {
    if (channel !== 'terminal.create') return bridge.invoke(rpcChannels.terminal.close, params)
    await loadTerminalView()
    return bridge.invoke(rpcChannels.terminal.create, params)
  },
  on: (channel, handler) => {
    bridge.on(channel === 'terminal.onExit' ? rpcChannels.terminal.onExit : rpcChannels.terminal.onList, handler)
  },
  storage: browserStorage(),
  innerHeight: () => window.innerHeight,
})

appStore.peers.terminals = terminalStore

if (typeof window !== 'undefined') onRegion('terminal-panel', { forget: terminalStore.forgetPanel, remember: terminalStore.rememberPanel })
