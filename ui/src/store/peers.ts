// Stores of other areas that the application store drives. They register themselves when their
// module loads, so this module never imports them (they import the application store).

export interface ChatTabsPeer {
  clearAll(): void
  removeTab(sessionId: string): void
  openTab(cwd: string, sessionId: string): void
  // Ids of the workspace's local tabs in display order, pending tabs ("pending-…") included.
  tabIdsOf(cwd: string): string[]
  updatePendingOperationMessage(agentType: string, message: string): void
}

export interface TerminalsPeer {
  clearBackendScopedState(): void
}

export interface StorePeers {
  chatTabs: ChatTabsPeer | null
  terminals: TerminalsPeer | null
}

export function createPeers(): StorePeers {
  return { chatTabs: null, terminals: null }
}
