// The session list: the sessions, the active one, each one's modes, models, options, init state
// and usage, its markers (busy, loading, timeout warning, unread), the quota, and the chat tabs'
// events.
import { rpcChannels } from '../lib/protocol/channels'
import type { ConfigOptionData, ModelsData, ModesData, SlashCommandData } from '../lib/protocol/schemas'
import { settleStreamingMessages } from './historyMerge'
import { setWith, setWithout, withKey, withoutKey } from './immutable'
import { withoutSessionPermissions } from './permissionsSlice'
import { removeKey, writeKey } from './safeStorage'
import { eventsOf, type EventData, type SliceCore, type StoreCore } from './storeCore'
import type { AppState } from './storeTypes'

export const ACTIVE_SESSION_KEY = 'kova-active-session-id'

export interface SessionInitState {
  state: string
  error?: string
  errorReason?: string
}

export interface SessionUsage {
  used: number
  size: number
}

export interface SessionListItem {
  sessionId: string
  cwd?: string
  agentType?: string
  title?: string
  modes?: ModesData
  models?: ModelsData
  configOptions?: ConfigOptionData[] | null
  initState?: string
  initError?: string
  initErrorReason?: string
  lastUsage?: SessionUsage
  [key: string]: unknown
}

export type ModesRecord = ModesData
export type ModelsRecord = ModelsData

export interface SessionsSlice {
  list: SessionListItem[]
  activeSessionId: string | null
  modes: Record<string, ModesRecord>
  models: Record<string, ModelsRecord>
  configOptions: Record<string, ConfigOptionData[]>
  initStates: Record<string, SessionInitState>
  slashCommands: Record<string, SlashCommandData[]>
  recentProjects: string[]
  processingSessions: ReadonlySet<string>
  loadingSessions: ReadonlySet<string>
  timeoutWarningSessions: ReadonlySet<string>
  unreadSessions: ReadonlySet<string>
  usage: Record<string, SessionUsage>
  currentUsage: SessionUsage | null
}

export interface SessionListState {
  sessions: SessionsSlice
  quota: { byBackend: Record<string, unknown> }
}

export function initialSessionListState(activeSessionId: string | null): SessionListState {
  return {
    sessions: {
      list: [],
      activeSessionId,
      modes: {},
      models: {},
      configOptions: {},
      initStates: {},
      slashCommands: {},
      recentProjects: [],
      processingSessions: new Set(),
      loadingSessions: new Set(),
      timeoutWarningSessions: new Set(),
      unreadSessions: new Set(),
      usage: {},
      currentUsage: null,
    },
    quota: { byBackend: {} },
  }
}

function sessionsOf(state: AppState, patch: Partial<SessionsSlice>): AppState {
  return { ...state, sessions: { ...state.sessions, ...patch } }
}

// Ends the busy, loading and timeout markers and any message still marked as streaming.
export function clearMarkers(state: AppState): AppState {
  const s = state.sessions
  const empty = s.processingSessions.size === 0 && s.loadingSessions.size === 0 && s.timeoutWarningSessions.size === 0
  const messages = settleStreamingMessages(state.messages)
  if (empty && messages === state.messages) return state
  return {
    ...state,
    messages,
    sessions: empty ? s : { ...s, processingSessions: new Set(), loadingSessions: new Set(), timeoutWarningSessions: new Set() },
  }
}

// `busy` sets or ends the busy marker (null leaves it); a session not shown becomes unread.
export function touchSession(s: AppState, sessionId: string, busy: boolean | null): AppState {
  const ss = s.sessions
  let processing = ss.processingSessions
  if (busy === true) processing = setWith(processing, sessionId)
  else if (busy === false) processing = setWithout(processing, sessionId)
  const unread = ss.activeSessionId === sessionId ? ss.unreadSessions : setWith(ss.unreadSessions, sessionId)
  if (processing === ss.processingSessions && unread === ss.unreadSessions) return s
  return { ...s, sessions: { ...ss, processingSessions: processing, unreadSessions: unread } }
}

export function withBusy(state: AppState, sessionId: string, busy: boolean): AppState {
  const processing = state.sessions.processingSessions
  return sessionsOf(state, { processingSessions: busy ? setWith(processing, sessionId) : setWithout(processing, sessionId) })
}

export function withoutTimeoutWarning(state: AppState, sessionId: string): AppState {
  const warn = setWithout(state.sessions.timeoutWarningSessions, sessionId)
  return warn === state.sessions.timeoutWarningSessions ? state : sessionsOf(state, { timeoutWarningSessions: warn })
}

// The per-session records a list entry carries (modes, models, options, init state, usage).
export function withEntryRecords(ss: SessionsSlice, entries: SessionListItem[]): SessionsSlice {
  let { modes, models, configOptions, initStates, usage } = ss
  for (const entry of entries) {
    const id = entry.sessionId
    if (entry.modes !== undefined && entry.modes !== null) modes = withKey(modes, id, entry.modes as never)
    if (entry.models !== undefined && entry.models !== null) models = withKey(models, id, entry.models as never)
    if (Object.prototype.hasOwnProperty.call(entry, 'configOptions')) {
      configOptions = Array.isArray(entry.configOptions) ? withKey(configOptions, id, entry.configOptions) : withoutKey(configOptions, id)
    }
    if (entry.initState !== undefined && entry.initState !== null) {
      const init: SessionInitState = { state: entry.initState, error: entry.initError }
      if (entry.initErrorReason !== undefined) init.errorReason = entry.initErrorReason
      initStates = withKey(initStates, id, init)
    }
    if (entry.lastUsage && !usage[id]) usage = withKey(usage, id, entry.lastUsage)
  }
  return { ...ss, modes, models, configOptions, initStates, usage }
}

function withoutSessionRecords(ss: SessionsSlice, sessionId: string): SessionsSlice {
  return {
    ...ss,
    modes: withoutKey(ss.modes, sessionId),
    models: withoutKey(ss.models, sessionId),
    configOptions: withoutKey(ss.configOptions, sessionId),
    initStates: withoutKey(ss.initStates, sessionId),
    slashCommands: withoutKey(ss.slashCommands, sessionId),
    usage: withoutKey(ss.usage, sessionId),
    processingSessions: setWithout(ss.processingSessions, sessionId),
    loadingSessions: setWithout(ss.loadingSessions, sessionId),
    timeoutWarningSessions: setWithout(ss.timeoutWarningSessions, sessionId),
    unreadSessions: setWithout(ss.unreadSessions, sessionId),
  }
}

// A session this long leaves the page with enough of its drawing's garbage behind to be worth the
// web process's pause that gives it back.
export const RELEASE_MEMORY_FROM_MESSAGES = 100

export interface SessionListHelpers {
  // The backend deleted it: late events for it must not bring its state back.
  isDeleted(sessionId: string): boolean
  // Drops everything the page holds of the session; activating it again loads it again.
  evictSessionState(sessionId: string): void
  applyInitStates(states: Record<string, Partial<SessionInitState> | undefined> | null | undefined): void
  forgetBackend(): void
}

export type SessionListActions = ReturnType<typeof createSessionListSlice>['actions']

export function createSessionListSlice(core: SliceCore) {
  const { bridge } = core.deps
  const storage = core.deps.storage
  const set = core.set
  // Sessions whose memory was evicted while they stayed active; activating one again reloads it.
  const evicted = new Set<string>()
  // Sessions the backend deleted.
  const deleted = new Set<string>()

  const helpers: SessionListHelpers = {
    isDeleted: (sessionId) => deleted.has(sessionId),

    evictSessionState(sessionId) {
      evicted.add(sessionId)
      if ((core.getState().messages[sessionId]?.length ?? 0) >= RELEASE_MEMORY_FROM_MESSAGES) core.deps.releaseMemory?.()
      set((s) => {
        const rest = withoutSessionPermissions(core.slices.messages.withoutSession(s, sessionId), sessionId)
        return { ...rest, sessions: withoutSessionRecords(s.sessions, sessionId) }
      })
    },

    applyInitStates(states) {
      if (!states || typeof states !== 'object') return
      set((s) => {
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
    },

    forgetBackend() {
      evicted.clear()
      deleted.clear()
    },
  }

  const actions = {
    setActiveSession(id: string | null): void {
      const state = core.getState()
      // The same id is a no-op unless its memory was evicted (its only tab closed): then it loads again.
      const wasEvicted = !!id && evicted.has(id)
      if (id === state.sessions.activeSessionId && !wasEvicted) return
      if (id) evicted.delete(id)
      set((s) => {
        const entry = wasEvicted ? s.sessions.list.find((e) => e.sessionId === id) : undefined
        const ss = entry ? withEntryRecords(s.sessions, [entry]) : s.sessions
        return sessionsOf(s, {
          ...ss,
          activeSessionId: id,
          unreadSessions: id ? setWithout(ss.unreadSessions, id) : ss.unreadSessions,
          currentUsage: (id && ss.usage[id]) || null,
        })
      })
      if (id) writeKey(storage, ACTIVE_SESSION_KEY, id)
      else removeKey(storage, ACTIVE_SESSION_KEY)
      if (!id) return
      bridge.invoke(rpcChannels.session.switch, { sessionId: id }).catch(() => {})
      core.slices.messages.loadHistory(id, '[store] Failed to load history on setActiveSession:')
    },

    // A session that failed while shown is not opened by itself at the next start: the stored choice
    // becomes none (the empty text, which the start keeps, where no key would pick the first listed
    // session) until the user picks a session or reloads the pane.
    forgetStoredSessionChoice(): void {
      writeKey(storage, ACTIVE_SESSION_KEY, '')
    },

    storeSessionChoice(id: string): void {
      writeKey(storage, ACTIVE_SESSION_KEY, id)
    },

    dismissTimeoutWarning(sessionId: string): void {
      set((state) => withoutTimeoutWarning(state, sessionId))
    },

    renameSession(sessionId: string, title: string): void {
      set((state) => sessionsOf(state, { list: state.sessions.list.map((s) => (s.sessionId === sessionId ? { ...s, title } : s)) }))
    },

    updateRecentProjects(recentProjects: string[]): void {
      set((state) => sessionsOf(state, { recentProjects }))
    },

    evictSessionMemory(sessionId: string): void {
      helpers.evictSessionState(sessionId)
    },
  }

  function listen(store: StoreCore): void {
    const on = eventsOf(store)
    const ch = rpcChannels

    // Keeps the active session one of the listed ones; an empty list clears it.
    const ensureActiveSession = () => {
      const { list, activeSessionId } = core.getState().sessions
      if (list.length === 0) {
        if (activeSessionId) actions.setActiveSession('')
        return
      }
      if (activeSessionId === '') return
      if (activeSessionId === null || !list.some((s) => s.sessionId === activeSessionId)) {
        actions.setActiveSession(list[0].sessionId)
      }
    }

    on(ch.session.onListUpdated, ({ sessions }) => {
      const list = sessions
      if (deleted.size > 0) for (const entry of list) deleted.delete(entry?.sessionId)
      set((s) => ({ ...s, sessions: { ...withEntryRecords(s.sessions, list), list } }))
      ensureActiveSession()
    })

    on(ch.session.onDeleted, ({ sessionId }) => {
      if (!sessionId) return
      deleted.add(sessionId)
      helpers.evictSessionState(sessionId)
      core.peers.chatTabs?.removeTab(sessionId)
    })

    on(ch.tabs.onTabsUpdated, ({ cwd, tabs }) => {
      const list = tabs
      const ids = list.map((tab) => tab.sessionId)
      const chatTabs = core.peers.chatTabs
      const localIds = chatTabs && typeof cwd === 'string' ? chatTabs.tabIdsOf(cwd) : []
      const localSessions = localIds.filter((id) => !id.startsWith('pending-'))
      if (chatTabs && typeof cwd === 'string') {
        for (const id of localSessions) if (!ids.includes(id)) chatTabs.removeTab(id)
        for (const id of ids) if (!localSessions.includes(id)) chatTabs.openTab(cwd, id)
      }
      const { activeSessionId, list: sessions } = core.getState().sessions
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

    // What is still on its way for a deleted session is dropped.
    const live = (sessionId: string | undefined): sessionId is string => !!sessionId && !deleted.has(sessionId)

    on(ch.chat.onUsageUpdate, ({ sessionId, used, size }) => {
      if (!live(sessionId)) return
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

    on(ch.usage.onQuotaUpdate, ({ backendId, snapshot }) => {
      if (!backendId) return
      const empty = snapshot === null || snapshot === undefined || (typeof snapshot === 'object' && Object.keys(snapshot as EventData).length === 0)
      set((s) => ({
        ...s,
        quota: { byBackend: empty ? withoutKey(s.quota.byBackend, backendId) : withKey(s.quota.byBackend, backendId, snapshot) },
      }))
    })

    on(ch.chat.onTimeoutWarning, ({ sessionId }) => {
      if (!live(sessionId)) return
      set((s) => ({ ...s, sessions: { ...s.sessions, timeoutWarningSessions: setWith(s.sessions.timeoutWarningSessions, sessionId) } }))
    })

    const sessionMap = <K extends 'modes' | 'models' | 'configOptions' | 'slashCommands'>(key: K, sessionId: unknown, value: unknown) => {
      if (typeof sessionId !== 'string' || !live(sessionId)) return
      set((s) => ({ ...s, sessions: { ...s.sessions, [key]: withKey(s.sessions[key] as EventData, sessionId, value) } }))
    }

    on(ch.modes.onModesAvailable, (d) => sessionMap('modes', d.sessionId, d.modes))
    on(ch.modes.onModelsAvailable, (d) => sessionMap('models', d.sessionId, d.models))
    on(ch.modes.onConfigOptionsAvailable, (d) => sessionMap('configOptions', d.sessionId, d.configOptions))
    on(ch.modes.onSlashCommands, (d) => sessionMap('slashCommands', d.sessionId, d.commands))

    on(ch.modes.onModeChanged, ({ sessionId, modeId }) => {
      const record = sessionId ? core.getState().sessions.modes[sessionId] : undefined
      if (!sessionId || !record) return
      sessionMap('modes', sessionId, { ...record, currentModeId: modeId })
    })

    on(ch.modes.onModelChanged, ({ sessionId, modelId }) => {
      const record = sessionId ? core.getState().sessions.models[sessionId] : undefined
      if (!sessionId || !record) return
      sessionMap('models', sessionId, { ...record, currentModelId: modelId })
    })
  }

  return { actions, helpers, listen }
}
