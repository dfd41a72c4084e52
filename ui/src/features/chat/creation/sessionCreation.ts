import { listEnabledAgents } from '../../../lib/agents/agentTable'
import { createStore } from '../../../lib/store'
import type { ChatTabsStore } from '../tabs/createChatTabsStore'
import type { PendingOperation } from '../tabs/chatTabsRules'
import { newCreateSessionOperation, newCreateTeamOperation, type SessionCreateRequest } from './createSessionDeduped'

export const TEAM_MARKER = '__team__'
// Sent as is: the backend names new team channels by this text whatever the page's language.
const TEAM_CHANNEL_NAME = 'New Chat'

export interface CreationState {
  viewedPendingId: string | null
  picker: { open: boolean; marker: string | null }
}

export interface TeamValues {
  leadAgentType: string
  leadPersonaId: string | null
  maxAgents: number
}

export interface SessionCreationDeps {
  tabs: Pick<
    ChatTabsStore,
    | 'openPendingTab'
    | 'openPreparingPendingTab'
    | 'setPendingOperation'
    | 'getPendingTabInfo'
    | 'completePendingOperation'
    | 'failPendingOperation'
    | 'closePendingTab'
  >
  getConfig(): Record<string, unknown> | null
  getPersonas(): unknown[]
  openAgentSettings(): void
  setActiveSession(id: string): void
  createSessionDeduped(request: SessionCreateRequest, clientCreateId?: string): Promise<unknown>
  createChannel(params: Record<string, unknown>): Promise<unknown>
  requestRecentProjects(): void
  randomId?: () => string
}

// The creation entry points of the main view, with the one piece of state they share: the
// pending tab the view shows, and the project picker.
export function createSessionCreation(deps: SessionCreationDeps) {
  const creation = createStore<CreationState>({ viewedPendingId: null, picker: { open: false, marker: null } })
  const set = (next: Partial<CreationState>) => creation.setState(next)
  const current = creation.getState
  const viewed = () => {
    const id = current().viewedPendingId
    return id ? { id, tab: deps.tabs.getPendingTabInfo(id) } : null
  }
  const enabledAgents = () => listEnabledAgents(deps.getConfig())

  const api = {
    getState: creation.getState,
    subscribe: creation.subscribe,

    setViewedPending(id: string | null) {
      if (current().viewedPendingId !== id) set({ viewedPendingId: id })
    },

    ensureAgentsConfigured(): boolean {
      const config = deps.getConfig()
      if (!config) return false
      if (enabledAgents().length === 0) {
        deps.openAgentSettings()
        return false
      }
      return true
    },

    startNewChat(cwd: string, agentType?: string | null) {
      if (!api.ensureAgentsConfigured()) return
      const agents = enabledAgents()
      if (agentType && agents.some((a) => a.id === agentType)) {
        api.startCreateSession(cwd, agentType)
        return
      }
      const personas = deps.getPersonas()
      if (agents.length <= 1 && (!Array.isArray(personas) || personas.length === 0)) {
        api.startCreateSession(cwd, agents[0].id)
        return
      }
      set({ viewedPendingId: deps.tabs.openPendingTab(cwd) })
    },

    startNewTeam(cwd: string) {
      if (!api.ensureAgentsConfigured()) return
      set({ viewedPendingId: deps.tabs.openPendingTab(cwd, { initialMode: 'team' }) })
    },

    startCreateSession(cwd: string, agentType: string, personaId?: string) {
      const operation = newCreateSessionOperation(agentType, personaId, deps.randomId)
      const pendingId = deps.tabs.openPreparingPendingTab({ cwd, operation })
      set({ viewedPendingId: pendingId })
      return api.runCreateSession(pendingId, operation)
    },

    async runCreateSession(pendingId: string, operation: PendingOperation & { type: 'create-session' }) {
      const tab = deps.tabs.getPendingTabInfo(pendingId)
      if (!tab) return
      try {
        const request: SessionCreateRequest = { cwd: tab.cwd, agentType: operation.agentType, clientCreateId: operation.clientCreateId }
        if (operation.personaId) request.personaId = operation.personaId
        const result = await deps.createSessionDeduped(request, operation.clientCreateId)
        if (!deps.tabs.completePendingOperation(pendingId, operation.operationId, result)) return
        // A tab that did not turn into a session (an answer without one) stays shown as failed.
        if (deps.tabs.getPendingTabInfo(pendingId)) return
        if (current().viewedPendingId === pendingId) {
          set({ viewedPendingId: null })
          deps.setActiveSession((result as { sessionId?: string })?.sessionId ?? String(result))
        }
      } catch (error) {
        deps.tabs.failPendingOperation(pendingId, operation.operationId, error)
      }
    },

    onSelectAgent(agentType: string) {
      const v = viewed()
      if (!v?.tab) return
      const operation = newCreateSessionOperation(agentType, undefined, deps.randomId)
      deps.tabs.setPendingOperation(v.id, operation)
      return api.runCreateSession(v.id, operation)
    },

    async onCreateChannel(values: TeamValues) {
      const v = viewed()
      if (!v?.tab) return
      const operation = newCreateTeamOperation(values, deps.randomId)
      deps.tabs.setPendingOperation(v.id, operation)
      try {
        const result = (await deps.createChannel({
          name: TEAM_CHANNEL_NAME,
          workspace: v.tab.cwd,
          leadAgentType: values.leadAgentType,
          leadPersonaId: values.leadPersonaId ?? null,
          maxAgents: values.maxAgents,
        })) as { lead?: { sessionId?: unknown } } | null
        const lead = result && typeof result === 'object' ? result.lead : undefined
        if (!deps.tabs.completePendingOperation(v.id, operation.operationId, lead ?? null)) return
        if (deps.tabs.getPendingTabInfo(v.id)) return
        if (current().viewedPendingId === v.id) {
          set({ viewedPendingId: null })
          deps.setActiveSession(String(lead?.sessionId))
        }
      } catch (error) {
        deps.tabs.failPendingOperation(v.id, operation.operationId, error)
      }
    },

    onRetryCreateSession() {
      const v = viewed()
      const op = v?.tab?.operation
      if (!v || !op || op.type !== 'create-session') return
      const { error: _error, message: _message, ...rest } = op
      const retry = { ...rest, status: 'preparing' as const }
      deps.tabs.setPendingOperation(v.id, retry)
      return api.runCreateSession(v.id, retry)
    },

    onChooseAnotherAgent() {
      const v = viewed()
      if (v?.tab) deps.tabs.setPendingOperation(v.id, null)
    },

    onBackToTeamSetup() {
      api.onChooseAnotherAgent()
    },

    cancelPending() {
      const v = viewed()
      if (!v) return
      deps.tabs.closePendingTab(v.id)
      set({ viewedPendingId: null })
    },

    openProjectPicker(marker: string | null) {
      set({ picker: { open: true, marker } })
      deps.requestRecentProjects()
    },

    chooseProject(path: string) {
      const marker = current().picker.marker
      set({ picker: { open: false, marker: null } })
      if (marker === TEAM_MARKER) api.startNewTeam(path)
      else api.startNewChat(path, marker)
    },

    cancelProjectPicker() {
      set({ picker: { open: false, marker: null } })
    },
  }
  return api
}

export type SessionCreation = ReturnType<typeof createSessionCreation>
