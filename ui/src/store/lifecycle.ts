import { rpcChannels } from '../lib/protocol/channels'
import type { ChannelDescriptor } from '../lib/protocol/frames'
import type { TransportState } from '../lib/transport/localTransport'
import {
  entryFromSnapshot,
  entryWithMember,
  entryWithoutMember,
  entryWithStatus,
  entryWithTask,
  setWith,
  setWithout,
  sliceWithLiveMessage,
  updateEntry,
  withKey,
  withoutKey,
  type ChannelMember,
  type ChannelMessage,
  type ChannelRecord,
  type ChannelTask,
} from './channelSlice'
import { settleStreamingMessages } from './historyMerge'
import { applyDeltaToList, replaceOrAppend } from './messageReducer'
import type { ChatMessage, MessageDelta } from './messageTypes'
import { mergeAgentStatus, withAgentStates } from './agentStatus'
import type { StoreCore } from './createAppStore'
import { defaultAgentStatus, type AgentStatus, type AppState, type McpServer, type PermissionRequest, type SessionListItem } from './storeTypes'

export const STALE_MARKER_DELAY_MS = 5_000
export const RECONNECT_RETRY_DELAY_MS = 2_000
export const STATUS_PROBE_DELAY_MS = 2_000
export const MCP_TOAST_DURATION_MS = 12_000
export const CONFIG_CORRUPTED_TOAST_MS = 10_000

type Obj = Record<string, unknown>

function clearMarkers(state: AppState): AppState {
  const s = state.sessions
  const empty = s.processingSessions.size === 0 && s.loadingSessions.size === 0 && s.timeoutWarningSessions.size === 0
  const messages = settleStreamingMessages(state.messages)
  if (empty && messages === state.messages) return state
  return {
    ...state,
    messages,
    sessions: empty
      ? s
      : { ...s, processingSessions: new Set(), loadingSessions: new Set(), timeoutWarningSessions: new Set() },
  }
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

export function subscribeLifecycle(core: StoreCore): void {
  const { bridge, transport, t, toast } = core.deps
  const set = core.set
  const actions = core.actions
  let staleMarkerTimer: ReturnType<typeof setTimeout> | null = null

  const cancelStaleTimer = () => {
    if (staleMarkerTimer !== null) clearTimeout(staleMarkerTimer)
    staleMarkerTimer = null
  }

  const isActive = (sessionId: string) => core.get().sessions.activeSessionId === sessionId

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

  // ---- connection lifecycle

  function showMcpValidationToast(servers: McpServer[]) {
    if (core.mcpToastShown) return
    const invalid = (servers ?? []).filter((s) => Array.isArray(s?.validationIssues) && s.validationIssues.length > 0)
    if (invalid.length === 0) return
    core.mcpToastShown = true
    toast.warning(
      t('integrations.mcp.validation.toastTitle', { count: invalid.length, names: invalid.map((s) => s.name).join(', ') }),
      {
        duration: MCP_TOAST_DURATION_MS,
        action: { label: t('integrations.mcp.validation.toastAction'), onClick: () => core.deps.openSettings('integrations') },
      },
    )
  }

  function fetchUnder<T>(generation: number, channel: ChannelDescriptor, failure: string, apply: (result: T) => void, params?: unknown) {
    bridge.invoke<T>(channel, params).then(
      (result) => {
        if (core.generation === generation) apply(result)
      },
      (error) => console.warn(failure, error),
    )
  }

  function historyOnReconnect(generation: number, sessionId: string, retried: boolean) {
    bridge.invoke<{ messages?: ChatMessage[]; hasMore?: boolean }>(rpcChannels.session.history, { sessionId }).then(
      (result) => {
        if (core.generation === generation) core.mergeHistory(sessionId, result?.messages ?? [], result?.hasMore)
      },
      (error) => {
        if (retried) {
          console.warn('[store] Retry fetch history failed:', error)
          return
        }
        console.warn('[store] Failed to fetch history on reconnect, retrying:', error)
        setTimeout(() => {
          if (core.generation === generation && isActive(sessionId)) historyOnReconnect(generation, sessionId, true)
        }, RECONNECT_RETRY_DELAY_MS)
      },
    )
  }

  function onConnected() {
    cancelStaleTimer()
    core.generation += 1
    const g = core.generation
    set((s) => (s.connection.error === undefined ? s : { ...s, connection: { ...s.connection, error: undefined } }))
    fetchUnder<McpServer[]>(g, rpcChannels.mcp.list, '[store] Failed to fetch MCP servers:', (servers) => {
      actions.updateMcpServers(servers ?? [])
      showMcpValidationToast(servers ?? [])
    })
    fetchUnder<unknown[]>(g, rpcChannels.skills.list, '[store] Failed to fetch skills:', (r) => actions.updateSkills(r ?? []))
    fetchUnder<unknown[]>(g, rpcChannels.personas.list, '[store] Failed to fetch personas:', (r) => actions.updatePersonas(r ?? []))
    fetchUnder<AppState['feishu']>(g, rpcChannels.feishu.status, '[store] Failed to fetch feishu status:', (r) => actions.updateFeishu(r))
    fetchUnder<AppState['seedream']>(g, rpcChannels.seedream.status, '[store] Failed to fetch seedream status:', (r) => actions.updateSeedream(r))
    fetchUnder<unknown[]>(g, rpcChannels.mcp.manifests, '[store] Failed to fetch MCP manifests:', (r) => actions.updateMcpManifests(r ?? []))
    fetchUnder<unknown[]>(g, rpcChannels.triggers.cronList, '[store] Failed to fetch cron jobs:', (r) => actions.updateCronJobs(r ?? []))
    const active = core.get().sessions.activeSessionId
    if (active) historyOnReconnect(g, active, false)
    fetchUnder<Record<string, { state?: string; error?: string }>>(
      g,
      rpcChannels.config.getAgentStatuses,
      '[store] Failed to fetch agent statuses:',
      (r) => set((s) => ({ ...s, agentStatuses: withAgentStates(s.agentStatuses, r) })),
    )
    setTimeout(() => {
      if (core.generation !== g || core.get().connection.status !== 'connecting') return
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

  core.deps.listenShell?.('sidecar:error', (payload) => {
    console.error('[store] Sidecar error:', payload)
    const p = (payload ?? {}) as { kind?: unknown; fatal?: unknown }
    const key = typeof p.kind === 'string' && /^\w+$/.test(p.kind) ? `chat.sidecarError.${p.kind}` : ''
    const text = t(key && core.deps.hasTranslation(key) ? key : 'chat.sidecarError.startup_crash')
    if (p.fatal === true) transport.halt()
    set((s) => ({ ...s, connection: { ...s.connection, status: 'error', error: text } }))
  })

  // ---- backend events

  const on = <T = Obj>(channel: ChannelDescriptor, handler: (data: T) => void) =>
    bridge.on<T>(channel, (data) => handler((data ?? {}) as T))

  const ch = rpcChannels

  on<{ state?: string; agent?: string; error?: string }>(ch.config.onStatus, ({ state, agent, error }) => {
    console.log('[store] config.onStatus received:', state, agent, error)
    set((s) => {
      const next = withAgentOrConnection(s, agent, { status: state ?? (typeof agent === 'string' && agent ? (s.agentStatuses[agent] ?? defaultAgentStatus).status : s.connection.status), error })
      return state === 'ready' ? { ...next, messages: settleStreamingMessages(next.messages) } : next
    })
  })

  on<{ sessionId?: string }>(ch.config.onAgentReady, ({ sessionId }) => {
    if (!sessionId) return
    bridge.invoke<{ messages?: ChatMessage[]; hasMore?: boolean }>(ch.session.history, { sessionId }).then(
      (r) => core.mergeHistory(sessionId, r?.messages ?? [], r?.hasMore),
      (error) => console.warn('[store] Failed to load history on agent ready:', error),
    )
  })

  bridge.on<Obj | null>(ch.config.onConfig, (config) => set((s) => ({ ...s, config: config ?? null })))

  on<{ message?: string; agent?: string }>(ch.config.onError, ({ message, agent }) => {
    set((s) => clearMarkers(withAgentOrConnection(s, agent, { status: 'error', error: message })))
  })

  on<{ message?: string; agent?: string }>(ch.config.onInstalling, ({ message, agent }) => {
    const text = message ?? ''
    if (agent) core.peers.chatTabs?.updatePendingOperationMessage(agent, text)
    set((s) => withAgentOrConnection(s, agent, { status: 'installing', statusMessage: text }))
  })

  on<{ agent?: string; message?: string; authContext?: Obj }>(ch.config.onLoginRequired, ({ agent, message, authContext }) => {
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

  on<{ agent?: string }>(ch.config.onLoginStarted, ({ agent }) => {
    set((s) => withConnectionAndAgent(s, agent, { loginStatus: 'logging_in', loginError: undefined, statusMessage: t('chat.openingBrowserForLogin') }))
  })

  on<{ agent?: string }>(ch.config.onLoginSuccess, ({ agent }) => {
    set((s) =>
      withConnectionAndAgent(s, agent, { loginStatus: 'success', loginError: undefined, statusMessage: '' }, (a) => {
        const { loginRequired: _gone, ...rest } = a
        return rest
      }),
    )
  })

  on<{ backupPath?: string }>(ch.config.onCorrupted, ({ backupPath }) => {
    const text = backupPath
      ? t('common.errors.configCorrupted', { path: backupPath })
      : t('common.errors.configCorruptedNoBackup')
    toast.error(text, { duration: CONFIG_CORRUPTED_TOAST_MS })
  })

  on<{ agent?: string; error?: string }>(ch.config.onLoginFailed, ({ agent, error }) => {
    set((s) => withConnectionAndAgent(s, agent, { loginStatus: 'failed', loginError: error }))
  })

  on<{ agent?: string }>(ch.config.onLoginCancelled, ({ agent }) => {
    set((s) => withConnectionAndAgent(s, agent, { loginStatus: 'idle', loginError: undefined, statusMessage: '' }))
    if (agent === 'qoder') toast.info(t('settings.aiProvider.qoderLoginCancelled'))
  })

  on<{ sessions?: SessionListItem[] }>(ch.session.onListUpdated, ({ sessions }) => {
    const list = Array.isArray(sessions) ? sessions : []
    set((s) => {
      const ss = s.sessions
      let { modes, models, configOptions, initStates, usage } = ss
      for (const entry of list) {
        const id = entry.sessionId
        if (entry.modes !== undefined && entry.modes !== null) modes = withKey(modes, id, entry.modes as never)
        if (entry.models !== undefined && entry.models !== null) models = withKey(models, id, entry.models as never)
        if (Object.prototype.hasOwnProperty.call(entry, 'configOptions')) {
          configOptions = Array.isArray(entry.configOptions)
            ? withKey(configOptions, id, entry.configOptions)
            : withoutKey(configOptions, id)
        }
        if (entry.initState !== undefined && entry.initState !== null) {
          const init: AppState['sessions']['initStates'][string] = { state: entry.initState, error: entry.initError }
          if (entry.initErrorReason !== undefined) init.errorReason = entry.initErrorReason
          initStates = withKey(initStates, id, init)
        }
        if (entry.lastUsage && !usage[id]) usage = withKey(usage, id, entry.lastUsage)
      }
      return { ...s, sessions: { ...ss, list, modes, models, configOptions, initStates, usage } }
    })
    core.ensureActiveSession()
  })

  on<{ sessionId?: string }>(ch.session.onDeleted, ({ sessionId }) => {
    if (!sessionId) return
    core.evictSessionState(sessionId)
    core.peers.chatTabs?.removeTab(sessionId)
  })

  on<{ backupPath?: string; error?: string }>(ch.tabs.onCorrupted, ({ backupPath, error }) => {
    set((s) => ({ ...s, ui: { ...s.ui, tabsCorruptionBanner: { backupPath, error } } }))
  })

  on<{ cwd?: string; tabs?: Array<{ sessionId: string; status?: string }> }>(ch.tabs.onTabsUpdated, ({ cwd, tabs }) => {
    const list = Array.isArray(tabs) ? tabs : []
    const ids = list.map((tab) => tab.sessionId)
    const chatTabs = core.peers.chatTabs
    const localIds = chatTabs && typeof cwd === 'string' ? chatTabs.tabIdsOf(cwd) : []
    const localSessions = localIds.filter((id) => !id.startsWith('pending-'))
    if (chatTabs && typeof cwd === 'string') {
      for (const id of localSessions) if (!ids.includes(id)) chatTabs.removeTab(id)
      for (const id of ids) if (!localSessions.includes(id)) chatTabs.openTab(cwd, id)
    }
    const { activeSessionId, list: sessions } = core.get().sessions
    if (activeSessionId && !ids.includes(activeSessionId)) {
      const belongs = sessions.find((s) => s.sessionId === activeSessionId)?.cwd === cwd
      const position = localIds.indexOf(activeSessionId)
      if (belongs && position >= 0) {
        actions.setActiveSession(ids.length === 0 ? '' : ids[Math.min(position, ids.length - 1)])
      }
    }
    set((s) => {
      let loading = s.sessions.loadingSessions
      for (const tab of list) loading = tab.status === 'loading' ? setWith(loading, tab.sessionId) : setWithout(loading, tab.sessionId)
      return loading === s.sessions.loadingSessions ? s : { ...s, sessions: { ...s.sessions, loadingSessions: loading } }
    })
  })

  const touchSession = (s: AppState, sessionId: string, busy: boolean | null): AppState => {
    const ss = s.sessions
    let processing = ss.processingSessions
    if (busy === true) processing = setWith(processing, sessionId)
    else if (busy === false) processing = setWithout(processing, sessionId)
    const unread = ss.activeSessionId === sessionId ? ss.unreadSessions : setWith(ss.unreadSessions, sessionId)
    if (processing === ss.processingSessions && unread === ss.unreadSessions) return s
    return { ...s, sessions: { ...ss, processingSessions: processing, unreadSessions: unread } }
  }

  const putMessage = (s: AppState, sessionId: string, message: ChatMessage): AppState => {
    core.inFlightUserIds.delete(message.id)
    return { ...s, messages: withKey(s.messages, sessionId, replaceOrAppend(s.messages[sessionId] ?? [], message)) }
  }

  on<{ sessionId?: string; message?: ChatMessage }>(ch.chat.onMessage, ({ sessionId, message }) => {
    if (!sessionId || !message) return
    const keepsBusy = message.role === 'user' || (message.role === 'assistant' && message.isStreaming)
    set((s) => touchSession(putMessage(s, sessionId, message), sessionId, keepsBusy ? true : null))
  })

  on<{ sessionId?: string; delta?: MessageDelta }>(ch.chat.onDelta, ({ sessionId, delta }) => {
    if (!sessionId || !delta) return
    set((s) => {
      const list = s.messages[sessionId]
      const nextList = applyDeltaToList(list, delta)
      let next = nextList === list || nextList === undefined ? s : { ...s, messages: withKey(s.messages, sessionId, nextList) }
      const busy = delta.op === 'complete' ? (delta.hasMore === true ? null : false) : true
      next = touchSession(next, sessionId, busy)
      const warn = setWithout(next.sessions.timeoutWarningSessions, sessionId)
      return warn === next.sessions.timeoutWarningSessions ? next : { ...next, sessions: { ...next.sessions, timeoutWarningSessions: warn } }
    })
  })

  on<{ sessionId?: string; messageId?: string }>(ch.chat.onMessageComplete, ({ sessionId, messageId }) => {
    if (!sessionId) return
    set((s) => {
      const list = s.messages[sessionId]
      let next = s
      if (list && list.some((m) => m.id === messageId && m.isStreaming)) {
        next = { ...s, messages: withKey(s.messages, sessionId, list.map((m) => (m.id === messageId && m.isStreaming ? { ...m, isStreaming: false } : m))) }
      }
      const warn = setWithout(next.sessions.timeoutWarningSessions, sessionId)
      return warn === next.sessions.timeoutWarningSessions ? next : { ...next, sessions: { ...next.sessions, timeoutWarningSessions: warn } }
    })
  })

  on<{ inflight?: Array<{ sessionId: string; message: ChatMessage }> }>(ch.chat.onInflightState, ({ inflight }) => {
    if (!Array.isArray(inflight) || inflight.length === 0) return
    set((s) => {
      let next = s
      for (const entry of inflight) {
        if (!entry?.sessionId || !entry.message) continue
        next = touchSession(putMessage(next, entry.sessionId, entry.message), entry.sessionId, true)
      }
      return next
    })
  })

  on<{ sessionId?: string; used?: number; size?: number }>(ch.chat.onUsageUpdate, ({ sessionId, used, size }) => {
    if (!sessionId) return
    const record = { used: Number(used ?? 0), size: Number(size ?? 0) }
    set((s) => ({
      ...s,
      sessions: {
        ...s.sessions,
        usage: withKey(s.sessions.usage, sessionId, record),
        currentUsage: s.sessions.activeSessionId === sessionId ? record : s.sessions.currentUsage,
      },
    }))
  })

  on<{ backendId?: string; snapshot?: unknown }>(ch.usage.onQuotaUpdate, ({ backendId, snapshot }) => {
    if (!backendId) return
    const empty = snapshot === null || snapshot === undefined || (typeof snapshot === 'object' && Object.keys(snapshot as Obj).length === 0)
    set((s) => ({
      ...s,
      quota: { byBackend: empty ? withoutKey(s.quota.byBackend, backendId) : withKey(s.quota.byBackend, backendId, snapshot) },
    }))
  })

  on<{ sessionId?: string }>(ch.chat.onTimeoutWarning, ({ sessionId }) => {
    if (!sessionId) return
    set((s) => ({ ...s, sessions: { ...s.sessions, timeoutWarningSessions: setWith(s.sessions.timeoutWarningSessions, sessionId) } }))
  })

  const sessionMap = <K extends 'modes' | 'models' | 'configOptions' | 'slashCommands'>(key: K, sessionId: unknown, value: unknown) => {
    if (typeof sessionId !== 'string' || !sessionId) return
    set((s) => ({ ...s, sessions: { ...s.sessions, [key]: withKey(s.sessions[key] as Obj, sessionId, value) } }))
  }

  on<Obj>(ch.modes.onModesAvailable, (d) => sessionMap('modes', d.sessionId, d.modes))
  on<Obj>(ch.modes.onModelsAvailable, (d) => sessionMap('models', d.sessionId, d.models))
  on<Obj>(ch.modes.onConfigOptionsAvailable, (d) => sessionMap('configOptions', d.sessionId, d.configOptions))
  on<Obj>(ch.modes.onSlashCommands, (d) => sessionMap('slashCommands', d.sessionId, d.commands))

  on<{ sessionId?: string; modeId?: string }>(ch.modes.onModeChanged, ({ sessionId, modeId }) => {
    const record = sessionId ? core.get().sessions.modes[sessionId] : undefined
    if (!sessionId || !record) return
    sessionMap('modes', sessionId, { ...record, currentModeId: modeId })
  })

  on<{ sessionId?: string; modelId?: string }>(ch.modes.onModelChanged, ({ sessionId, modelId }) => {
    const record = sessionId ? core.get().sessions.models[sessionId] : undefined
    if (!sessionId || !record) return
    sessionMap('models', sessionId, { ...record, currentModelId: modelId })
  })

  // ---- team channels

  const channelUpdate = (channelId: unknown, update: Parameters<typeof updateEntry>[2]) =>
    set((s) => {
      const channels = updateEntry(s.channels, channelId, update)
      return channels === s.channels ? s : { ...s, channels }
    })

  on<Obj>(ch.team.onSnapshot, (d) => {
    channelUpdate(d.channelId, (entry) => entryFromSnapshot(entry, d))
    core.applyInitStates(d.memberInitStates as Parameters<StoreCore['applyInitStates']>[0])
  })
  bridge.on<ChannelRecord | null>(ch.team.onUpdated, (record) => {
    if (record) channelUpdate(record.channelId, (entry) => ({ ...entry, channel: record }))
  })
  on<{ channelId?: string; task?: ChannelTask }>(ch.team.onTaskUpdated, ({ channelId, task }) => {
    if (task) channelUpdate(channelId, (entry) => entryWithTask(entry, task))
  })
  on<{ channelId?: string; member?: ChannelMember }>(ch.team.onMemberAdded, ({ channelId, member }) => {
    if (member) channelUpdate(channelId, (entry) => entryWithMember(entry, member))
  })
  on<{ channelId?: string; slotId?: string }>(ch.team.onMemberRemoved, ({ channelId, slotId }) => {
    if (typeof slotId === 'string') channelUpdate(channelId, (entry) => entryWithoutMember(entry, slotId))
  })
  on<{ channelId?: string; sessionId?: string; status?: string }>(ch.team.onMemberStatus, ({ channelId, sessionId, status }) => {
    if (typeof sessionId === 'string' && typeof status === 'string') channelUpdate(channelId, (entry) => entryWithStatus(entry, sessionId, status))
  })
  on<{ sessionId?: string; init?: Obj }>(ch.team.onMemberInitState, ({ sessionId, init }) => {
    if (sessionId && init) core.applyInitStates({ [sessionId]: init })
  })
  on<{ channelId?: string; message?: ChannelMessage }>(ch.team.onMessage, ({ channelId, message }) => {
    if (typeof channelId !== 'string' || !channelId || !message) return
    set((s) => {
      const channels = sliceWithLiveMessage(s.channels, channelId, message)
      return channels === s.channels ? s : { ...s, channels }
    })
  })

  // ---- permissions

  on<{ requests?: PermissionRequest[] }>(ch.permissions.onSnapshot, ({ requests }) =>
    set((s) => ({ ...s, permissions: Array.isArray(requests) ? requests : [] })),
  )
  bridge.on<PermissionRequest | null>(ch.permissions.onRequest, (request) => {
    if (!request) return
    // A repeated request id replaces the old entry (a re-sent prompt must not show twice).
    set((s) => {
      const index = request.requestId ? s.permissions.findIndex((p) => p.requestId === request.requestId) : -1
      if (index < 0) return { ...s, permissions: [...s.permissions, request] }
      const permissions = s.permissions.slice()
      permissions[index] = request
      return { ...s, permissions }
    })
  })
  on<{ requestId?: string }>(ch.permissions.onDismissed, ({ requestId }) => {
    if (requestId) actions.dismissPermission(requestId)
  })

  // ---- integrations

  on<{ servers?: McpServer[] }>(ch.mcp.onServers, ({ servers }) => actions.updateMcpServers(Array.isArray(servers) ? servers : []))
  on<{ message?: string }>(ch.mcp.onError, ({ message }) => set((s) => ({ ...s, mcp: { ...s.mcp, error: message, progress: null } })))
  on<{ name?: string; message?: string }>(ch.mcp.onProgress, ({ name, message }) =>
    set((s) => ({ ...s, mcp: { ...s.mcp, progress: { name: name ?? '', message: message ?? '' } } })),
  )
  on<Obj>(ch.relay.onStatus, (status) => actions.updateRelayStatus(status))
  on<{ devices?: unknown[] }>(ch.relay.onDevices, ({ devices }) => actions.updateRelayDevices(Array.isArray(devices) ? devices : []))
  bridge.on<unknown>(ch.relay.onDevicePaired, (device) =>
    set((s) => ({ ...s, relay: { ...s.relay, pairedDevices: [...s.relay.pairedDevices, device] } })),
  )
  on<Obj>(ch.feishu.onStatus, (d) =>
    actions.updateFeishu({ configured: d.configured, enabled: d.enabled, appId: d.appId, wsConnected: d.wsConnected, wsError: d.wsError }),
  )
  on<Obj>(ch.seedream.onStatus, (d) => actions.updateSeedream({ configured: d.configured, enabled: d.enabled, maskedKey: d.maskedKey }))
  on<{ tools?: unknown[] }>(ch.marketplace.onTools, ({ tools }) => actions.setMarketplaceTools(Array.isArray(tools) ? tools : []))
  on<{ toolId?: string; message?: string }>(ch.marketplace.onInstallProgress, ({ toolId, message }) => {
    if (!toolId) return
    set((s) => ({ ...s, marketplace: { ...s.marketplace, installing: withKey(s.marketplace.installing, toolId, message ?? '') } }))
  })

}
