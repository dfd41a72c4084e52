// The connection to the backend: its status and each agent's, login, the connect sequence, the
// shell's sidecar errors, and the reset when the backend changes.
import { rpcChannels } from '../lib/protocol/channels'
import { SIDECAR_ERROR_EVENT, readSidecarError } from '../shell/sidecarError'
import type { ChannelDescriptor } from '../lib/protocol/frames'
import type { TransportState } from '../lib/transport/localTransport'
import { getTransportMode, onTransportModeChange } from '../lib/transport/transportMode'
import { defaultAgentStatus, mergeAgentStatus, withAgentStates, type AgentStatus } from './agentStatus'
import { settleStreamingMessages } from './historyMerge'
import type { McpServer } from './integrationsSlice'
import type { ChatMessage } from './messageTypes'
import { ACTIVE_SESSION_KEY, clearMarkers } from './sessionListSlice'
import { eventsOf, type SliceCore, type StoreCore } from './storeCore'
import type { AppState } from './storeTypes'

export const STALE_MARKER_DELAY_MS = 5_000
export const RECONNECT_RETRY_DELAY_MS = 2_000
export const STATUS_PROBE_DELAY_MS = 2_000
export const CONFIG_CORRUPTED_TOAST_MS = 10_000

export const BACKEND_SCOPED_RESET_EVENT = 'kova:backend-scoped-reset'
export const backendScopedStorageKeys = Object.freeze([ACTIVE_SESSION_KEY, 'kova-chat-tabs', 'kova-workspace-states', 'kova-preview-workspaces'])

export interface ConnectionState {
  connection: AgentStatus
  agentStatuses: Record<string, AgentStatus>
  config: Record<string, unknown> | null
}

export function initialConnectionState(): ConnectionState {
  return { connection: { ...defaultAgentStatus }, agentStatuses: {}, config: null }
}

export interface ConnectionHelpers {
  // Raised on every connect and backend-scoped reset; late results of older values are dropped.
  generation(): number
  forgetBackend(): void
}

export function qoderLoginStatusText(
  t: (key: string) => string,
  agent: string | undefined,
  message: string,
  authContext: { hasPat?: boolean; hasCredsFile?: boolean; attemptedAuthInjection?: boolean } | undefined,
): string {
  if (agent !== 'qoder' || !authContext) return message
  if (!authContext.hasPat && !authContext.hasCredsFile) return t('settings.aiProvider.qoderAuthNotConfigured')
  if (authContext.attemptedAuthInjection && authContext.hasPat) return t('settings.aiProvider.qoderAuthTokenRejected')
  if (!authContext.hasPat && authContext.hasCredsFile) return t('settings.aiProvider.qoderAuthBrowserExpired')
  return message
}

const withAgentOrConnection = (state: AppState, agent: unknown, fields: Partial<AgentStatus>): AppState =>
  typeof agent === 'string' && agent
    ? { ...state, agentStatuses: mergeAgentStatus(state.agentStatuses, agent, fields) }
    : { ...state, connection: { ...state.connection, ...fields } }

const withConnectionAndAgent = (state: AppState, agent: unknown, fields: Partial<AgentStatus>, agentExtra?: (a: AgentStatus) => AgentStatus): AppState => {
  const next = { ...state, connection: { ...state.connection, ...fields } }
  if (typeof agent !== 'string' || !agent) return next
  let statuses = mergeAgentStatus(state.agentStatuses, agent, fields)
  if (agentExtra) statuses = { ...statuses, [agent]: agentExtra(statuses[agent]) }
  return { ...next, agentStatuses: statuses }
}

export type ConnectionActions = ReturnType<typeof createConnectionSlice>['actions']

export function createConnectionSlice(core: SliceCore) {
  const set = core.set
  let generation = 0

  const helpers: ConnectionHelpers = {
    generation: () => generation,
    forgetBackend() {
      generation += 1
    },
  }

  // The login state lives on the connection and, for a named agent, on that agent's status too.
  function setLoginStatus(loginStatus: 'logging_in' | 'idle', agent?: string) {
    const fields = { loginStatus, loginError: undefined }
    set((state) => ({
      ...state,
      connection: { ...state.connection, ...fields },
      agentStatuses: agent ? mergeAgentStatus(state.agentStatuses, agent, fields) : state.agentStatuses,
    }))
  }

  const actions = {
    setLoginInitiated(agent?: string) {
      setLoginStatus('logging_in', agent)
    },

    resetLoginStatus(agent?: string) {
      setLoginStatus('idle', agent)
    },

    clearLoginRequired(agent: string) {
      set((state) => {
        const { loginRequired: _gone, ...rest } = state.agentStatuses[agent] ?? defaultAgentStatus
        return { ...state, agentStatuses: { ...state.agentStatuses, [agent]: { ...rest, statusMessage: '' } } }
      })
    },

    clearError() {
      set((state) => ({ ...state, connection: { ...state.connection, error: undefined } }))
    },
  }

  function listen(store: StoreCore): void {
    const { bridge, transport, t, toast } = core.deps
    const on = eventsOf(store)
    const ch = rpcChannels
    let staleMarkerTimer: ReturnType<typeof setTimeout> | null = null

    const cancelStaleTimer = () => {
      if (staleMarkerTimer !== null) clearTimeout(staleMarkerTimer)
      staleMarkerTimer = null
    }

    const isActive = (sessionId: string) => core.getState().sessions.activeSessionId === sessionId

    function fetchUnder<T>(at: number, channel: ChannelDescriptor, failure: string, apply: (result: T) => void, params?: unknown) {
      bridge.invoke<T>(channel, params).then(
        (result) => {
          if (generation === at) apply(result)
        },
        (error) => console.warn(failure, error),
      )
    }

    function historyOnReconnect(at: number, sessionId: string, retried: boolean) {
      bridge.invoke<{ messages?: ChatMessage[]; hasMore?: boolean }>(rpcChannels.session.history, { sessionId }).then(
        (result) => {
          if (generation === at) core.slices.messages.mergeHistory(sessionId, result?.messages ?? [], result?.hasMore)
        },
        (error) => {
          if (retried) {
            console.warn('[store] Retry fetch history failed:', error)
            return
          }
          console.warn('[store] Failed to fetch history on reconnect, retrying:', error)
          setTimeout(() => {
            if (generation === at && isActive(sessionId)) historyOnReconnect(at, sessionId, true)
          }, RECONNECT_RETRY_DELAY_MS)
        },
      )
    }

    function onConnected() {
      cancelStaleTimer()
      generation += 1
      const g = generation
      set((s) => (s.connection.error === undefined ? s : { ...s, connection: { ...s.connection, error: undefined } }))
      if (getTransportMode() === 'local') set((s) => (s.ui.localSidecarError === null ? s : { ...s, ui: { ...s.ui, localSidecarError: null } }))
      fetchUnder<McpServer[]>(g, rpcChannels.mcp.list, '[store] Failed to fetch MCP servers:', (servers) => {
        store.actions.updateMcpServers(servers ?? [])
        core.slices.integrations.showMcpValidationToast(servers ?? [])
      })
      fetchUnder<unknown[]>(g, rpcChannels.skills.list, '[store] Failed to fetch skills:', (r) => store.actions.updateSkills(r ?? []))
      fetchUnder<unknown[]>(g, rpcChannels.personas.list, '[store] Failed to fetch personas:', (r) => store.actions.updatePersonas(r ?? []))
      fetchUnder<AppState['feishu']>(g, rpcChannels.feishu.status, '[store] Failed to fetch feishu status:', (r) => store.actions.updateFeishu(r))
      fetchUnder<AppState['seedream']>(g, rpcChannels.seedream.status, '[store] Failed to fetch seedream status:', (r) => store.actions.updateSeedream(r))
      fetchUnder<unknown[]>(g, rpcChannels.mcp.manifests, '[store] Failed to fetch MCP manifests:', (r) => store.actions.updateMcpManifests(r ?? []))
      fetchUnder<unknown[]>(g, rpcChannels.triggers.cronList, '[store] Failed to fetch cron jobs:', (r) => store.actions.updateCronJobs(r ?? []))
      const active = core.getState().sessions.activeSessionId
      if (active) historyOnReconnect(g, active, false)
      fetchUnder<Record<string, { state?: string; error?: string }>>(g, rpcChannels.config.getAgentStatuses, '[store] Failed to fetch agent statuses:', (r) =>
        set((s) => ({ ...s, agentStatuses: withAgentStates(s.agentStatuses, r) })),
      )
      setTimeout(() => {
        if (generation !== g || core.getState().connection.status !== 'connecting') return
        console.log("[store] Status still 'connecting' after 2s, fetching proactively")
        fetchUnder<{ state?: string; error?: string }>(g, rpcChannels.config.getStatus, '[store] Failed to fetch status:', (r) =>
          set((s) => ({ ...s, connection: { ...s.connection, status: r?.state ?? s.connection.status, error: r?.error } })),
        )
      }, STATUS_PROBE_DELAY_MS)
    }

    function onDisconnected() {
      cancelStaleTimer()
      set((s) => ({ ...s, connection: { ...s.connection, status: 'connecting', error: t('chat.sidecarDisconnected') } }))
      staleMarkerTimer = setTimeout(() => {
        staleMarkerTimer = null
        set(clearMarkers)
      }, STALE_MARKER_DELAY_MS)
    }

    function onTransportError() {
      set((s) => clearMarkers({ ...s, connection: { ...s.connection, status: 'error', error: t('chat.connectionError') } }))
    }

    transport.onStateChange((next: TransportState) => {
      if (next === 'connected') onConnected()
      else if (next === 'disconnected') onDisconnected()
      else if (next === 'error') onTransportError()
    })

    core.deps.listenShell?.(SIDECAR_ERROR_EVENT, (payload) => {
      console.error('[store] Sidecar error:', payload)
      const p = readSidecarError(payload)
      const key = p.kind !== undefined && /^\w+$/.test(p.kind) ? `chat.sidecarError.${p.kind}` : ''
      const text = t(key && core.deps.hasTranslation(key) ? key : 'chat.sidecarError.startup_crash')
      if (p.fatal) transport.halt()
      // A remote backend in use keeps working: the local failure shows where local things are
      // shown (the voice settings) and in a notice, not as the connection's error.
      if (getTransportMode() === 'remote') {
        if (!p.fatal) return
        set((s) => ({ ...s, ui: { ...s.ui, localSidecarError: text } }))
        toast.error(t('chat.localSidecarError', { error: text }))
        return
      }
      set((s) => ({ ...s, connection: { ...s.connection, status: 'error', error: text } }))
    })

    // Back to the local sidecar after it gave up: it stays down (see halt) and says why.
    onTransportModeChange((mode) => {
      const text = core.getState().ui.localSidecarError
      if (mode !== 'local' || text === null) return
      transport.halt()
      set((s) => ({ ...s, connection: { ...s.connection, status: 'error', error: text } }))
    })

    // ---- backend events

    on(ch.config.onStatus, ({ state, agent, error }) => {
      console.log('[store] config.onStatus received:', state, agent, error)
      set((s) => {
        const next = withAgentOrConnection(s, agent, {
          status: state ?? (typeof agent === 'string' && agent ? (s.agentStatuses[agent] ?? defaultAgentStatus).status : s.connection.status),
          error,
        })
        return state === 'ready' ? { ...next, messages: settleStreamingMessages(next.messages) } : next
      })
    })

    bridge.on<Record<string, unknown> | null>(ch.config.onConfig, (config) => set((s) => ({ ...s, config: config ?? null })))

    on(ch.config.onError, ({ message, agent }) => {
      set((s) => clearMarkers(withAgentOrConnection(s, agent, { status: 'error', error: message })))
    })

    on(ch.config.onInstalling, ({ message, agent }) => {
      const text = message ?? ''
      if (agent) core.peers.chatTabs?.updatePendingOperationMessage(agent, text)
      set((s) => withAgentOrConnection(s, agent, { status: 'installing', statusMessage: text }))
    })

    on(ch.config.onLoginRequired, ({ agent, message, authContext }) => {
      if (!agent) return
      const text = message ?? ''
      set((s) => ({
        ...s,
        agentStatuses: mergeAgentStatus(s.agentStatuses, agent, {
          loginRequired: { message: text, authContext },
          statusMessage: qoderLoginStatusText(t, agent, text, authContext),
        }),
      }))
    })

    on(ch.config.onLoginStarted, ({ agent }) => {
      set((s) => withConnectionAndAgent(s, agent, { loginStatus: 'logging_in', loginError: undefined, statusMessage: t('chat.openingBrowserForLogin') }))
    })

    on(ch.config.onLoginSuccess, ({ agent }) => {
      set((s) =>
        withConnectionAndAgent(s, agent, { loginStatus: 'success', loginError: undefined, statusMessage: '' }, (a) => {
          const { loginRequired: _gone, ...rest } = a
          return rest
        }),
      )
    })

    on(ch.config.onCorrupted, ({ backupPath }) => {
      const text = backupPath ? t('common.errors.configCorrupted', { path: backupPath }) : t('common.errors.configCorruptedNoBackup')
      toast.error(text, { duration: CONFIG_CORRUPTED_TOAST_MS })
    })

    on(ch.config.onLoginFailed, ({ agent, error }) => {
      set((s) => withConnectionAndAgent(s, agent, { loginStatus: 'failed', loginError: error }))
    })

    on(ch.config.onLoginCancelled, ({ agent }) => {
      set((s) => withConnectionAndAgent(s, agent, { loginStatus: 'idle', loginError: undefined, statusMessage: '' }))
      if (agent === 'qoder') toast.info(t('settings.aiProvider.qoderLoginCancelled'))
    })
  }

  return { actions, helpers, listen }
}
