import { bridge, rpcChannels } from '../../../lib/protocol'
import { appStore, useAppStore, type AppState } from '../../../store'

const ch = rpcChannels.marketplace
const selectMarketplace = (s: AppState) => s.marketplace

async function fetchList(request: Promise<unknown[]>, failure: string): Promise<void> {
  try {
    appStore.actions.setMarketplaceTools(await request)
  } catch (error) {
    console.error(failure, error)
  }
}

// The sidecar announces every change of a tool through marketplace.onTools; replies are not read.
const operations = {
  fetchTools: () => fetchList(bridge.invoke<unknown[]>(ch.list), 'Failed to fetch marketplace tools:'),
  refreshRegistry: () => fetchList(bridge.invoke<unknown[]>(ch.refreshRegistry), 'Failed to refresh marketplace registry:'),
  installTool: (toolId: string) => bridge.invoke(ch.install, { toolId }),
  uninstallTool: (toolId: string) => bridge.invoke(ch.uninstall, { toolId }),
  updateTool: (toolId: string) => bridge.invoke(ch.update, { toolId }),
  toggleTool: (toolId: string, enabled: boolean) => bridge.invoke(ch.toggle, { toolId, enabled }),
}

export type MarketplaceOperations = typeof operations

export function useMarketplace() {
  const { tools, installing } = useAppStore(selectMarketplace)
  return { tools, installing, ...operations }
}
