import { createStore } from '../../../lib/store'
import {
  CHAT_TABS_KEY,
  PENDING_PREFIX,
  errorText,
  isPendingTabId,
  operationAgent,
  operationMode,
  parseStoredTabs,
  storedForm,
  switchTargetAfterClose,
  type ChatTabsState,
  type PendingMode,
  type PendingOperation,
  type PendingTab,
} from './chatTabsRules'

export const REPORT_DELAY_MS = 100

export interface ChatTabsDeps {
  invoke(channel: 'tabs.report' | 'session.close', params: unknown): Promise<unknown>
  onTransportState(listener: (state: string) => void): () => void
  storage: { getItem(k: string): string | null; setItem(k: string, v: string): void; removeItem(k: string): void } | null
  randomId?: () => string
}

type NoOpReason = 'missing-tab' | 'missing-operation' | 'operation-mismatch'

function withoutKey<T>(record: Readonly<Record<string, T>>, key: string): Record<string, T> {
  const next = { ...record }
  delete next[key]
  return next
}

export function createChatTabsStore(deps: ChatTabsDeps) {
  const randomId = deps.randomId ?? (() => crypto.randomUUID())
  let reportTimer: ReturnType<typeof setTimeout> | null = null

  function load(): ChatTabsState['workspaces'] {
    let parsed
    try {
      parsed = parseStoredTabs(deps.storage?.getItem(CHAT_TABS_KEY) ?? null)
    } catch {
      return {}
    }
    if (parsed.discard) {
      try {
        deps.storage?.removeItem(CHAT_TABS_KEY)
      } catch {
        // Nothing to keep either way.
      }
    }
    return parsed.workspaces
  }

  const tabs = createStore<ChatTabsState>({ workspaces: load(), pendingTabs: {} })
  const current = tabs.getState

  function report() {
    reportTimer = null
    for (const [cwd, ids] of Object.entries(current().workspaces)) {
      const sessionIds = ids.filter((id) => !isPendingTabId(id))
      deps.invoke('tabs.report', { cwd, sessionIds }).catch(() => {})
    }
  }

  function scheduleReport() {
    if (reportTimer !== null) clearTimeout(reportTimer)
    reportTimer = setTimeout(report, REPORT_DELAY_MS)
  }

  // Written to storage before the listeners hear of the change.
  function commit(next: ChatTabsState, { persist = true, schedule = true } = {}) {
    if (persist) {
      try {
        deps.storage?.setItem(CHAT_TABS_KEY, JSON.stringify(storedForm(next.workspaces)))
      } catch {
        // Storage full or gone: the tabs live on in memory.
      }
    }
    tabs.setState(next, true)
    if (schedule) scheduleReport()
  }

  function noOp(action: string, pendingId: string, operationId: string | null, reason: NoOpReason) {
    console.warn('[chat-tabs] pending operation no-op', { action, pendingId, operationId, reason })
  }

  function appendTab(cwd: string, id: string, record: PendingTab) {
    commit({
      workspaces: { ...current().workspaces, [cwd]: [...(current().workspaces[cwd] ?? []), id] },
      pendingTabs: { ...current().pendingTabs, [id]: record },
    })
    return id
  }

  function validate(action: string, pendingId: string, operationId: string): PendingTab | null {
    const tab = current().pendingTabs[pendingId]
    if (!tab) noOp(action, pendingId, operationId, 'missing-tab')
    else if (!tab.operation) noOp(action, pendingId, operationId, 'missing-operation')
    else if (tab.operation.operationId !== operationId) noOp(action, pendingId, operationId, 'operation-mismatch')
    else return tab
    return null
  }

  // Removes the id from the first folder (in key order) that lists it.
  function withoutFirst(workspaces: ChatTabsState['workspaces'], id: string, replacement?: string) {
    for (const [cwd, ids] of Object.entries(workspaces)) {
      const index = ids.indexOf(id)
      if (index < 0) continue
      const next = ids.slice()
      if (replacement === undefined || ids.includes(replacement)) next.splice(index, 1)
      else next[index] = replacement
      return { ...workspaces, [cwd]: next }
    }
    return workspaces
  }

  const store = {
    getState: tabs.getState,
    subscribe: tabs.subscribe,

    tabIdsOf(cwd: string): string[] {
      return [...(current().workspaces[cwd] ?? [])]
    },

    openTab(cwd: string, sessionId: string): void {
      const ids = current().workspaces[cwd] ?? []
      if (ids.includes(sessionId)) return
      commit({ ...current(), workspaces: { ...current().workspaces, [cwd]: [...ids, sessionId] } })
    },

    closeTab(cwd: string, sessionId: string, activeSessionId: string | null | undefined): { shouldSwitchTo: string | null } {
      const ids = current().workspaces[cwd]
      const index = ids ? ids.indexOf(sessionId) : -1
      if (!ids || index < 0) return { shouldSwitchTo: null }
      const remaining = ids.filter((_, i) => i !== index)
      commit({ ...current(), workspaces: { ...current().workspaces, [cwd]: remaining } })
      deps.invoke('session.close', { sessionId }).catch(() => {})
      return { shouldSwitchTo: sessionId === activeSessionId ? switchTargetAfterClose(remaining, index) : null }
    },

    removeTab(sessionId: string): void {
      let changed = false
      const workspaces: Record<string, readonly string[]> = {}
      for (const [cwd, ids] of Object.entries(current().workspaces)) {
        if (ids.includes(sessionId)) {
          changed = true
          workspaces[cwd] = ids.filter((id) => id !== sessionId)
        } else workspaces[cwd] = ids
      }
      if (changed) commit({ ...current(), workspaces })
    },

    openPendingTab(cwd: string, options?: { initialMode?: PendingMode }): string {
      const record: PendingTab = { cwd }
      if (options?.initialMode) record.initialMode = options.initialMode
      return appendTab(cwd, PENDING_PREFIX + randomId(), record)
    },

    openPreparingPendingTab({ cwd, operation }: { cwd: string; operation: PendingOperation }): string {
      const record: PendingTab = { cwd, operation }
      if (operation.type === 'create-team') record.initialMode = 'team'
      return appendTab(cwd, PENDING_PREFIX + randomId(), record)
    },

    setPendingOperation(pendingId: string, operation: PendingOperation | null): void {
      const tab = current().pendingTabs[pendingId]
      if (!tab) {
        noOp('set', pendingId, operation?.operationId ?? null, 'missing-tab')
        return
      }
      const initialMode = operation ? operationMode(operation) : tab.operation ? operationMode(tab.operation) : tab.initialMode
      const record: PendingTab = operation ? { ...tab, initialMode, operation } : { cwd: tab.cwd, initialMode }
      if (!record.initialMode) delete record.initialMode
      commit({ ...current(), pendingTabs: { ...current().pendingTabs, [pendingId]: record } })
    },

    updatePendingOperationMessage(agentType: string, message: string): boolean {
      const text = typeof message === 'string' ? message.trim() : ''
      let pendingTabs: Record<string, PendingTab> | null = null
      for (const [id, tab] of Object.entries(current().pendingTabs)) {
        const op = tab.operation
        if (!op || op.status !== 'preparing' || operationAgent(op) !== agentType) continue
        if ((op.message ?? '') === text) continue
        const next = { ...op }
        if (text) next.message = text
        else delete next.message
        pendingTabs ??= { ...current().pendingTabs }
        pendingTabs[id] = { ...tab, operation: next }
      }
      if (!pendingTabs) return false
      commit({ ...current(), pendingTabs }, { persist: false, schedule: false })
      return true
    },

    resolvePendingTab(pendingId: string, sessionId: string): void {
      commit({ workspaces: withoutFirst(current().workspaces, pendingId, sessionId), pendingTabs: withoutKey(current().pendingTabs, pendingId) })
    },

    completePendingOperation(pendingId: string, operationId: string, result: unknown): boolean {
      if (!validate('complete', pendingId, operationId)) return false
      const sessionId = typeof result === 'string' ? result : (result as { sessionId?: unknown } | null | undefined)?.sessionId
      if (typeof sessionId !== 'string' || sessionId === '') {
        // An answer without a session cannot become a tab; the attempt counts as failed.
        return store.failPendingOperation(pendingId, operationId, 'Invalid response: missing sessionId')
      }
      store.resolvePendingTab(pendingId, sessionId)
      return true
    },

    failPendingOperation(pendingId: string, operationId: string, error: unknown): boolean {
      const tab = validate('fail', pendingId, operationId)
      if (!tab?.operation) return false
      const { message: _message, ...rest } = tab.operation
      const operation = { ...rest, status: 'failed', error: errorText(error) } as PendingOperation
      commit({ ...current(), pendingTabs: { ...current().pendingTabs, [pendingId]: { ...tab, operation } } })
      return true
    },

    closePendingTab(pendingId: string): void {
      commit({ workspaces: withoutFirst(current().workspaces, pendingId), pendingTabs: withoutKey(current().pendingTabs, pendingId) })
    },

    getPendingTabInfo(pendingId: string): PendingTab | undefined {
      return current().pendingTabs[pendingId]
    },

    clearAll(): void {
      if (reportTimer !== null) clearTimeout(reportTimer)
      reportTimer = null
      commit({ workspaces: {}, pendingTabs: {} }, { schedule: false })
    },
  }

  deps.onTransportState((transportState) => {
    if (transportState === 'connected' && Object.keys(current().workspaces).length > 0) scheduleReport()
  })

  return store
}

export type ChatTabsStore = ReturnType<typeof createChatTabsStore>
