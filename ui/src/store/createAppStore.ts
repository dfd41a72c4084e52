import type { Bridge } from '../lib/protocol/bridge'
import { rpcChannels } from '../lib/protocol/channels'
import type { TransportState } from '../lib/transport/localTransport'
import {
  CHANNEL_PAGE_SIZE,
  EMPTY_MEMBERS,
  EMPTY_STATUSES,
  EMPTY_TASKS,
  channelHistoryKey,
  initialChannelsSlice,
  mergePendingChannelMessages,
  setWith,
  setWithout,
  sliceWithOlderPage,
  withKey,
  withoutKey,
  type ChannelEntry,
  type ChannelMember,
  type ChannelMessage,
  type ChannelRecord,
  type ChannelTask,
} from './channelSlice'
import { isFailedUserMessage, mergeHistoryPage } from './historyMerge'
import { replaceOrAppend } from './messageReducer'
import type { ChatMessage, ContentBlock } from './messageTypes'
import { createPeers, type StorePeers } from './peers'
import { readKey, removeKey, writeKey, type KeyValueStorage } from './safeStorage'
import {
  defaultAgentStatus,
  type AppState,
  type Attachment,
  type McpServer,
  type SessionInitState,
  type SessionListItem,
  type SessionsSlice,
  type SessionUsage,
} from './storeTypes'
import { subscribeLifecycle } from './lifecycle'
import { mergeAgentStatus, withAgentStates } from './agentStatus'

export const ACTIVE_SESSION_KEY = 'kova-active-session-id'
export const SIDEBAR_COLLAPSED_KEY = 'kova-sidebar-collapsed'
export const BACKEND_SCOPED_RESET_EVENT = 'kova:backend-scoped-reset'
export const backendScopedStorageKeys = Object.freeze([
  ACTIVE_SESSION_KEY,
  'kova-chat-tabs',
  'kova-workspace-states',
  'kova-preview-workspaces',
])

export interface ToastApi {
  info(title: string, options?: Record<string, unknown>): unknown
  warning(title: string, options?: Record<string, unknown>): unknown
  error(title: string, options?: Record<string, unknown>): unknown
}

export interface TransportLike {
  onStateChange(listener: (state: TransportState) => void): () => void
  disconnect(): void
  // Disconnects and stays down, whoever asks to connect, until resume(): a fatal sidecar error.
  halt(): void
  getState(): TransportState
}

export type Translate = (key: string, options?: Record<string, unknown>) => string

export interface AppStoreDeps {
  bridge: Bridge
  transport: TransportLike
  storage: KeyValueStorage | null
  toast: ToastApi
  t: Translate
  hasTranslation: (key: string) => boolean
  openSettings: (tab?: string) => void
  // Shell events (sidecar:error); absent outside the desktop shell.
  listenShell?: (event: string, handler: (payload: unknown) => void) => void
  randomId?: () => string
  now?: () => number
  peers?: StorePeers
}

export const EMPTY_MESSAGES: ChatMessage[] = Object.freeze([]) as unknown as ChatMessage[]

function emptySet(): ReadonlySet<string> {
  return new Set<string>()
}

function initialSessions(activeSessionId: string | null): SessionsSlice {
  return {
    list: [],
    activeSessionId,
    modes: {},
    models: {},
    configOptions: {},
    initStates: {},
    slashCommands: {},
    recentProjects: [],
    processingSessions: emptySet(),
    loadingSessions: emptySet(),
    timeoutWarningSessions: emptySet(),
    unreadSessions: emptySet(),
    usage: {},
    currentUsage: null,
  }
}

export function initialAppState(activeSessionId: string | null, sidebarCollapsed: boolean): AppState {
  return {
    connection: { ...defaultAgentStatus },
    agentStatuses: {},
    sessions: initialSessions(activeSessionId),
    channels: initialChannelsSlice(),
    messages: {},
    hasMoreHistory: {},
    loadingOlderHistory: emptySet(),
    permissions: [],
    config: null,
    mcp: { servers: [], manifests: [], error: undefined, progress: null },
    skills: { list: [], contentMap: {} },
    personas: { list: [], contentMap: {} },
    cron: [],
    feishu: null,
    seedream: null,
    relay: { status: { connected: false }, pairedDevices: [], pairingInfo: null },
    marketplace: { tools: [], installing: {} },
    ui: { sidebarCollapsed, tabsCorruptionBanner: null },
    quota: { byBackend: {} },
  }
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message
  return typeof error === 'string' ? error : String(error)
}

// The piece of the store the lifecycle module works on.
export interface StoreCore {
  deps: Required<Omit<AppStoreDeps, 'listenShell' | 'peers'>> & Pick<AppStoreDeps, 'listenShell'>
  peers: StorePeers
  get(): AppState
  set(update: (state: AppState) => AppState): void
  generation: number
  mcpToastShown: boolean
  // Ids of user messages typed here whose backend copy has not been seen yet.
  inFlightUserIds: Set<string>
  keepLocal(message: ChatMessage): boolean
  mergeHistory(sessionId: string, fetched: ChatMessage[], hasMore?: boolean): void
  evictSessionState(sessionId: string): void
  ensureActiveSession(): void
  applyInitStates(states: Record<string, Partial<SessionInitState> | undefined> | null | undefined): void
  actions: AppActions
}

export type AppActions = ReturnType<typeof makeActions>

function sessionsOf(state: AppState, patch: Partial<SessionsSlice>): AppState {
  return { ...state, sessions: { ...state.sessions, ...patch } }
}

function makeActions(core: StoreCore) {
  const { bridge } = core.deps
  const storage = core.deps.storage
  const set = core.set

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
    mergeHistoryIntoSession(sessionId: string, messages: ChatMessage[]) {
      core.mergeHistory(sessionId, messages)
    },

    resetBackendScopedState() {
      core.generation += 1
      core.mcpToastShown = false
      for (const key of backendScopedStorageKeys) removeKey(storage, key)
      core.peers.chatTabs?.clearAll()
      core.peers.terminals?.clearBackendScopedState()
      core.inFlightUserIds.clear()
      set((state) => {
        const fresh = initialAppState(null, state.ui.sidebarCollapsed)
        return fresh
      })
      if (typeof window !== 'undefined') window.dispatchEvent(new Event(BACKEND_SCOPED_RESET_EVENT))
    },

    setActiveSession(id: string | null) {
      const state = core.get()
      if (id === state.sessions.activeSessionId) return
      set((s) =>
        sessionsOf(s, {
          activeSessionId: id,
          unreadSessions: id ? setWithout(s.sessions.unreadSessions, id) : s.sessions.unreadSessions,
          currentUsage: (id && s.sessions.usage[id]) || null,
        }),
      )
      if (id) writeKey(storage, ACTIVE_SESSION_KEY, id)
      else removeKey(storage, ACTIVE_SESSION_KEY)
      if (!id) return
      bridge.invoke(rpcChannels.session.switch, { sessionId: id }).catch(() => {})
      bridge.invoke<{ messages?: ChatMessage[]; hasMore?: boolean }>(rpcChannels.session.history, { sessionId: id }).then(
        (result) => core.mergeHistory(id, result?.messages ?? [], result?.hasMore),
        (error) => console.warn('[store] Failed to load history on setActiveSession:', error),
      )
    },

    addUserMessage(sessionId: string, text: string, attachments?: Attachment[]): string {
      const content: ContentBlock[] = []
      for (const a of attachments ?? []) {
        if (a?.source?.type === 'base64') {
          content.push({ type: 'image', mediaType: a.source.mediaType ?? '', data: a.source.data ?? '' })
        }
      }
      if (text.trim() !== '') content.push({ type: 'text', text })
      const id = core.deps.randomId()
      const message: ChatMessage = { id, role: 'user', content, timestamp: core.deps.now(), isStreaming: false }
      core.inFlightUserIds.add(id)
      set((state) => ({
        ...sessionsOf(state, { processingSessions: setWith(state.sessions.processingSessions, sessionId) }),
        messages: withKey(state.messages, sessionId, [...(state.messages[sessionId] ?? []), message]),
      }))
      return id
    },

    markMessageError(sessionId: string, messageId: string, error: string) {
      set((state) => {
        const list = state.messages[sessionId]
        if (!list) return state
        return {
          ...sessionsOf(state, { processingSessions: setWithout(state.sessions.processingSessions, sessionId) }),
          messages: withKey(state.messages, sessionId, list.map((m) => (m.id === messageId ? { ...m, error } : m))),
        }
      })
    },

    clearMessageError(sessionId: string, messageId: string, markBusy = false) {
      set((state) => {
        const list = state.messages[sessionId]
        if (!list) return state
        const next = list.map((m) => {
          if (m.id !== messageId) return m
          const { error: _error, ...rest } = m
          return rest
        })
        const withMessages = { ...state, messages: withKey(state.messages, sessionId, next) }
        return markBusy
          ? sessionsOf(withMessages, { processingSessions: setWith(state.sessions.processingSessions, sessionId) })
          : withMessages
      })
    },

    dismissTimeoutWarning(sessionId: string) {
      set((state) => {
        const next = setWithout(state.sessions.timeoutWarningSessions, sessionId)
        return next === state.sessions.timeoutWarningSessions ? state : sessionsOf(state, { timeoutWarningSessions: next })
      })
    },

    renameSession(sessionId: string, title: string) {
      set((state) =>
        sessionsOf(state, { list: state.sessions.list.map((s) => (s.sessionId === sessionId ? { ...s, title } : s)) }),
      )
    },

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

    dismissPermission(requestId: string) {
      set((state) => ({ ...state, permissions: state.permissions.filter((p) => p.requestId !== requestId) }))
    },

    updateSkills(list: unknown[]) {
      set((state) => ({ ...state, skills: { ...state.skills, list } }))
    },
    updateSkillContent(name: string, text: string) {
      set((state) => ({ ...state, skills: { ...state.skills, contentMap: withKey(state.skills.contentMap, name, text) } }))
    },
    updatePersonas(list: unknown[]) {
      set((state) => ({ ...state, personas: { ...state.personas, list } }))
    },
    updatePersonaContent(id: string, text: string) {
      set((state) => ({
        ...state,
        personas: { ...state.personas, contentMap: withKey(state.personas.contentMap, id, text) },
      }))
    },
    updateCronJobs(list: unknown[]) {
      set((state) => ({ ...state, cron: list }))
    },
    updateMcpServers(servers: McpServer[]) {
      set((state) => ({ ...state, mcp: { ...state.mcp, servers, error: undefined, progress: null } }))
    },
    updateMcpManifests(manifests: unknown[]) {
      set((state) => ({ ...state, mcp: { ...state.mcp, manifests } }))
    },
    updateFeishu(status: AppState['feishu']) {
      set((state) => ({ ...state, feishu: status }))
    },
    updateSeedream(status: AppState['seedream']) {
      set((state) => ({ ...state, seedream: status }))
    },
    updateRelayPairing(pairingInfo: unknown | null) {
      set((state) => ({ ...state, relay: { ...state.relay, pairingInfo } }))
    },
    updateRecentProjects(recentProjects: string[]) {
      set((state) => sessionsOf(state, { recentProjects }))
    },
    updateRelayStatus(status: Record<string, unknown>) {
      set((state) => ({ ...state, relay: { ...state.relay, status } }))
    },
    updateRelayDevices(pairedDevices: unknown[]) {
      set((state) => ({ ...state, relay: { ...state.relay, pairedDevices } }))
    },

    reloadSession(sessionId: string) {
      bridge
        .invoke<{ history?: ChatMessage[]; hasMore?: boolean; inflight?: { message?: ChatMessage } }>(
          rpcChannels.session.reload,
          { sessionId },
        )
        .then(
          (result) => {
            set((state) => {
              let list = (result?.history ?? []).slice()
              const inflight = result?.inflight?.message
              if (inflight) list = replaceOrAppend(list, inflight)
              for (const m of list) core.inFlightUserIds.delete(m.id)
              const busy = state.sessions.processingSessions
              return {
                ...sessionsOf(state, {
                  processingSessions: inflight ? setWith(busy, sessionId) : setWithout(busy, sessionId),
                }),
                messages: withKey(state.messages, sessionId, list),
                hasMoreHistory: withKey(state.hasMoreHistory, sessionId, !!result?.hasMore),
              }
            })
          },
          (error) => console.warn('[store] reload failed:', error),
        )
      bridge.invoke<{ state?: string; error?: string }>(rpcChannels.config.getStatus).then(
        (result) => set((state) => ({ ...state, connection: { ...state.connection, status: result?.state ?? state.connection.status, error: result?.error } })),
        (error) => console.warn('[store] Failed to refresh status on reload:', error),
      )
      bridge.invoke<Record<string, { state?: string; error?: string }>>(rpcChannels.config.getAgentStatuses).then(
        (result) => set((state) => ({ ...state, agentStatuses: withAgentStates(state.agentStatuses, result) })),
        (error) => console.warn('[store] Failed to refresh agent statuses:', error),
      )
    },

    clearError() {
      set((state) => ({ ...state, connection: { ...state.connection, error: undefined } }))
    },

    loadChannelHistory(channelId: string, mentionsOnly: boolean): Promise<void> {
      const key = channelHistoryKey(channelId, mentionsOnly)
      const slice = core.get().channels
      if (slice.loadingInitialHistory.has(key) || slice.messages[key]) return Promise.resolve()
      set((state) => ({
        ...state,
        channels: {
          ...state.channels,
          loadingInitialHistory: setWith(state.channels.loadingInitialHistory, key),
          historyError: withoutKey(state.channels.historyError, key),
        },
      }))
      return bridge
        .invoke<{ messages?: ChannelMessage[]; hasMore?: boolean }>(rpcChannels.team.history, {
          channelId,
          limit: CHANNEL_PAGE_SIZE,
          mentionsOnly,
        })
        .then(
          (result) => {
            set((state) => {
              const c = state.channels
              return {
                ...state,
                channels: {
                  ...c,
                  messages: withKey(c.messages, key, mergePendingChannelMessages(result?.messages ?? [], c.pendingMessages[key])),
                  hasMoreHistory: withKey(c.hasMoreHistory, key, !!result?.hasMore),
                  loadingInitialHistory: setWithout(c.loadingInitialHistory, key),
                  historyError: withoutKey(c.historyError, key),
                  pendingMessages: withoutKey(c.pendingMessages, key),
                },
              }
            })
          },
          (error) => {
            console.warn('[store] loadChannelHistory failed:', error)
            set((state) => {
              const c = state.channels
              return {
                ...state,
                channels: {
                  ...c,
                  loadingInitialHistory: setWithout(c.loadingInitialHistory, key),
                  historyError: withKey(c.historyError, key, errorMessage(error)),
                  pendingMessages: withoutKey(c.pendingMessages, key),
                },
              }
            })
          },
        )
    },

    loadOlderChannelHistory(channelId: string, mentionsOnly: boolean): Promise<void> {
      const key = channelHistoryKey(channelId, mentionsOnly)
      const slice = core.get().channels
      if (slice.loadingOlderHistory.has(key) || slice.hasMoreHistory[key] === false) return Promise.resolve()
      const cursor = slice.messages[key]?.[0]?.createdAt
      if (cursor === undefined || cursor === null) return Promise.resolve()
      set((state) => ({
        ...state,
        channels: { ...state.channels, loadingOlderHistory: setWith(state.channels.loadingOlderHistory, key) },
      }))
      return bridge
        .invoke<{ messages?: ChannelMessage[]; hasMore?: boolean }>(rpcChannels.team.history, {
          channelId,
          before: cursor,
          limit: CHANNEL_PAGE_SIZE,
          mentionsOnly,
        })
        .then(
          (result) => {
            set((state) => ({
              ...state,
              channels: sliceWithOlderPage(state.channels, key, result?.messages ?? [], !!result?.hasMore),
            }))
          },
          (error) => {
            console.warn('[store] loadOlderChannelHistory failed:', error)
            set((state) => ({
              ...state,
              channels: { ...state.channels, loadingOlderHistory: setWithout(state.channels.loadingOlderHistory, key) },
            }))
          },
        )
    },

    loadOlderHistory(sessionId: string) {
      const state = core.get()
      if (state.loadingOlderHistory.has(sessionId) || state.hasMoreHistory[sessionId] === false) return
      const first = state.messages[sessionId]?.[0]
      if (!first) return
      const cursor = first.timestamp
      set((s) => ({ ...s, loadingOlderHistory: setWith(s.loadingOlderHistory, sessionId) }))
      bridge.invoke<{ messages?: ChatMessage[]; hasMore?: boolean }>(rpcChannels.session.history, { sessionId, before: cursor }).then(
        (result) => {
          set((s) => {
            const loaded = s.messages[sessionId] ?? []
            const seen = new Set(loaded.map((m) => m.id))
            const older = (result?.messages ?? []).filter((m) => !seen.has(m.id))
            return {
              ...s,
              messages: older.length ? withKey(s.messages, sessionId, [...older, ...loaded]) : s.messages,
              hasMoreHistory: withKey(s.hasMoreHistory, sessionId, !!result?.hasMore),
              loadingOlderHistory: setWithout(s.loadingOlderHistory, sessionId),
            }
          })
        },
        (error) => {
          console.warn('[store] loadOlderHistory failed:', error)
          set((s) => ({ ...s, loadingOlderHistory: setWithout(s.loadingOlderHistory, sessionId) }))
        },
      )
    },

    evictSessionMemory(sessionId: string) {
      core.evictSessionState(sessionId)
    },

    toggleSidebar() {
      const collapsed = !core.get().ui.sidebarCollapsed
      set((state) => ({ ...state, ui: { ...state.ui, sidebarCollapsed: collapsed } }))
      writeKey(storage, SIDEBAR_COLLAPSED_KEY, collapsed ? 'true' : 'false')
    },

    dismissTabsCorruptionBanner() {
      set((state) => (state.ui.tabsCorruptionBanner === null ? state : { ...state, ui: { ...state.ui, tabsCorruptionBanner: null } }))
    },

    setMarketplaceTools(tools: unknown[]) {
      set((state) => ({ ...state, marketplace: { ...state.marketplace, tools } }))
    },
  }
  return actions
}

function deleteFromSet(set: ReadonlySet<string>, id: string) {
  return setWithout(set, id)
}

export function createAppStore(input: AppStoreDeps) {
  const deps: StoreCore['deps'] = {
    randomId: () => crypto.randomUUID(),
    now: () => Date.now(),
    ...input,
  }
  const storedActive = readKey(deps.storage, ACTIVE_SESSION_KEY)
  let state = initialAppState(storedActive, readKey(deps.storage, SIDEBAR_COLLAPSED_KEY) === 'true')
  const listeners = new Set<() => void>()

  const core = {
    deps,
    peers: input.peers ?? createPeers(),
    generation: 0,
    mcpToastShown: false,
    inFlightUserIds: new Set<string>(),
    get: () => state,
    set(update: (s: AppState) => AppState) {
      const next = update(state)
      if (next === state) return
      state = next
      for (const listener of [...listeners]) listener()
    },
  } as StoreCore

  core.keepLocal = (m) => isFailedUserMessage(m) || (m.role === 'user' && core.inFlightUserIds.has(m.id))

  core.mergeHistory = (sessionId, fetched, hasMore) => {
    if (core.inFlightUserIds.size > 0) for (const m of fetched) core.inFlightUserIds.delete(m.id)
    core.set((s) => ({
      ...s,
      messages: withKey(s.messages, sessionId, mergeHistoryPage(fetched, s.messages[sessionId], core.keepLocal)),
      hasMoreHistory: hasMore === undefined ? s.hasMoreHistory : withKey(s.hasMoreHistory, sessionId, !!hasMore),
    }))
  }

  core.evictSessionState = (sessionId) => {
    core.set((s) => {
      for (const m of s.messages[sessionId] ?? []) core.inFlightUserIds.delete(m.id)
      const ss = s.sessions
      return {
        ...s,
        messages: withoutKey(s.messages, sessionId),
        hasMoreHistory: withoutKey(s.hasMoreHistory, sessionId),
        loadingOlderHistory: deleteFromSet(s.loadingOlderHistory, sessionId),
        permissions: s.permissions.some((p) => p.sessionId === sessionId)
          ? s.permissions.filter((p) => p.sessionId !== sessionId)
          : s.permissions,
        sessions: {
          ...ss,
          modes: withoutKey(ss.modes, sessionId),
          models: withoutKey(ss.models, sessionId),
          configOptions: withoutKey(ss.configOptions, sessionId),
          initStates: withoutKey(ss.initStates, sessionId),
          slashCommands: withoutKey(ss.slashCommands, sessionId),
          usage: withoutKey(ss.usage, sessionId),
          processingSessions: deleteFromSet(ss.processingSessions, sessionId),
          loadingSessions: deleteFromSet(ss.loadingSessions, sessionId),
          timeoutWarningSessions: deleteFromSet(ss.timeoutWarningSessions, sessionId),
          unreadSessions: deleteFromSet(ss.unreadSessions, sessionId),
        },
      }
    })
  }

  core.ensureActiveSession = () => {
    const { list, activeSessionId } = core.get().sessions
    if (list.length === 0) {
      if (activeSessionId) core.actions.setActiveSession('')
      return
    }
    if (activeSessionId === '') return
    if (activeSessionId === null || !list.some((s) => s.sessionId === activeSessionId)) {
      core.actions.setActiveSession(list[0].sessionId)
    }
  }

  core.applyInitStates = (states) => {
    if (!states || typeof states !== 'object') return
    core.set((s) => {
      let initStates = s.sessions.initStates
      for (const [sessionId, init] of Object.entries(states)) {
        if (!init) continue
        const record: SessionInitState = { state: String(init.state ?? '') }
        if (init.error) record.error = init.error
        if (init.errorReason) record.errorReason = init.errorReason
        const old = initStates[sessionId]
        if (old && old.state === record.state && old.error === record.error && old.errorReason === record.errorReason) continue
        initStates = withKey(initStates, sessionId, record)
      }
      return initStates === s.sessions.initStates ? s : sessionsOf(s, { initStates })
    })
  }

  core.actions = makeActions(core)

  const entryOf = (channelId: string | null | undefined): ChannelEntry | null =>
    channelId ? (state.channels.entriesByChannel[channelId] ?? null) : null
  const viewKey = (channelId: string | null | undefined, mentionsOnly: boolean) =>
    channelId ? channelHistoryKey(channelId, mentionsOnly) : null

  const store = {
    getSnapshot: (): AppState => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener)
      return () => {
        listeners.delete(listener)
      }
    },
    actions: core.actions,
    /** Raised on every connect and backend-scoped reset; late results of older values are dropped. */
    getGeneration: (): number => core.generation,

    selectChannelEntry: (channelId: string | null | undefined): ChannelEntry | null => entryOf(channelId),
    selectChannel: (channelId: string | null | undefined): ChannelRecord | null => entryOf(channelId)?.channel ?? null,
    selectChannelMembers: (channelId: string | null | undefined): ChannelMember[] => entryOf(channelId)?.members ?? EMPTY_MEMBERS,
    selectChannelClosedMembers: (channelId: string | null | undefined): ChannelMember[] =>
      entryOf(channelId)?.closedMembers ?? EMPTY_MEMBERS,
    selectChannelTasks: (channelId: string | null | undefined): ChannelTask[] => entryOf(channelId)?.tasks ?? EMPTY_TASKS,
    selectMemberStatuses: (channelId: string | null | undefined): Record<string, string> =>
      entryOf(channelId)?.memberStatuses ?? EMPTY_STATUSES,
    selectChannelMessages(channelId: string | null | undefined, mentionsOnly: boolean): ChannelMessage[] | undefined {
      const key = viewKey(channelId, mentionsOnly)
      return key ? state.channels.messages[key] : undefined
    },
    selectChannelHasMoreHistory(channelId: string | null | undefined, mentionsOnly: boolean): boolean {
      const key = viewKey(channelId, mentionsOnly)
      return key ? state.channels.hasMoreHistory[key] === true : false
    },
    selectChannelLoadingInitialHistory(channelId: string | null | undefined, mentionsOnly: boolean): boolean {
      const key = viewKey(channelId, mentionsOnly)
      return key ? state.channels.loadingInitialHistory.has(key) : false
    },
    selectChannelLoadingOlderHistory(channelId: string | null | undefined, mentionsOnly: boolean): boolean {
      const key = viewKey(channelId, mentionsOnly)
      return key ? state.channels.loadingOlderHistory.has(key) : false
    },
    selectChannelHistoryError(channelId: string | null | undefined, mentionsOnly: boolean): string | undefined {
      const key = viewKey(channelId, mentionsOnly)
      return key ? state.channels.historyError[key] : undefined
    },

    /** Lets the chat tabs and terminal stores register themselves. */
    peers: core.peers,
  }

  subscribeLifecycle(core)
  return store
}

export type AppStore = ReturnType<typeof createAppStore>
export type { SessionListItem, SessionUsage }
