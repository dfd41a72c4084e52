// Sessions: the list, the active session, each session's messages, modes, models and markers,
// and the chat tabs' events.
import { rpcChannels } from '../lib/protocol/channels'
import { withAgentStates } from './agentStatus'
import { isFailedUserMessage, mergeHistoryPage, settleStreamingMessages } from './historyMerge'
import { setWith, setWithout, withKey, withoutKey } from './immutable'
import { applyDeltasToList, replaceOrAppend } from './messageReducer'
import type { ChatMessage, ContentBlock, MessageDelta } from './messageTypes'
import { removeKey, writeKey } from './safeStorage'
import { eventsOf, type EventData, type SliceCore, type StoreBase, type StoreCore } from './storeCore'
import type { AppState, Attachment, SessionInitState, SessionListItem, SessionsSlice } from './storeTypes'

export const ACTIVE_SESSION_KEY = 'kova-active-session-id'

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

// A session this long leaves the page with enough of its drawing's garbage behind to be worth the
// web process's pause that gives it back.
export const RELEASE_MEMORY_FROM_MESSAGES = 100
// So do this many streamed fragments: each leaves copies and drawings behind that the engine, left
// to itself, keeps for as long as the session stays open. Past the count every fragment asks again,
// which puts the release off until the stream pauses: in the middle of one it would slow it down.
export const RELEASE_MEMORY_AFTER_DELTAS = 5000
// A pause this long lets the asked-for release go out (it waits as long), and counting starts over.
export const STREAM_PAUSE_MS = 2000

export type SessionHelpers = ReturnType<typeof sessionHelpers>

// The session helpers other slices use through the core.
export function sessionHelpers(core: StoreBase) {
  const keepLocal = (m: ChatMessage) => isFailedUserMessage(m) || (m.role === 'user' && core.inFlightUserIds.has(m.id))

  const mergeHistory = (sessionId: string, fetched: ChatMessage[], hasMore?: boolean): void => {
    if (core.deletedSessionIds.has(sessionId)) return
    if (core.inFlightUserIds.size > 0) for (const m of fetched) core.inFlightUserIds.delete(m.id)
    core.set((s) => ({
      ...s,
      messages: withKey(s.messages, sessionId, mergeHistoryPage(fetched, s.messages[sessionId], keepLocal)),
      hasMoreHistory: hasMore === undefined ? s.hasMoreHistory : withKey(s.hasMoreHistory, sessionId, !!hasMore),
    }))
  }

  const evictSessionState = (sessionId: string): void => {
    core.evictedSessionIds.add(sessionId)
    if ((core.getState().messages[sessionId]?.length ?? 0) >= RELEASE_MEMORY_FROM_MESSAGES) core.deps.releaseMemory?.()
    core.set((s) => {
      for (const m of s.messages[sessionId] ?? []) core.inFlightUserIds.delete(m.id)
      const ss = s.sessions
      return {
        ...s,
        messages: withoutKey(s.messages, sessionId),
        hasMoreHistory: withoutKey(s.hasMoreHistory, sessionId),
        loadingOlderHistory: setWithout(s.loadingOlderHistory, sessionId),
        permissions: s.permissions.some((p) => p.sessionId === sessionId) ? s.permissions.filter((p) => p.sessionId !== sessionId) : s.permissions,
        sessions: {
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
        },
      }
    })
  }

  const applyInitStates = (states: Record<string, Partial<SessionInitState> | undefined> | null | undefined): void => {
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

  return { mergeHistory, evictSessionState, applyInitStates }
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
      const init: AppState['sessions']['initStates'][string] = { state: entry.initState, error: entry.initError }
      if (entry.initErrorReason !== undefined) init.errorReason = entry.initErrorReason
      initStates = withKey(initStates, id, init)
    }
    if (entry.lastUsage && !usage[id]) usage = withKey(usage, id, entry.lastUsage)
  }
  return { ...ss, modes, models, configOptions, initStates, usage }
}

export type SessionActions = ReturnType<typeof sessionActions>

export function sessionActions(core: SliceCore) {
  const { bridge } = core.deps
  const storage = core.deps.storage
  const set = core.set

  return {
    mergeHistoryIntoSession(sessionId: string, messages: ChatMessage[]) {
      core.mergeHistory(sessionId, messages)
    },

    setActiveSession(id: string | null) {
      const state = core.getState()
      // The same id is a no-op unless its memory was evicted (its only tab closed): then it loads again.
      const evicted = !!id && core.evictedSessionIds.has(id)
      if (id === state.sessions.activeSessionId && !evicted) return
      if (id) core.evictedSessionIds.delete(id)
      set((s) => {
        const entry = evicted ? s.sessions.list.find((e) => e.sessionId === id) : undefined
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
          messages: withKey(
            state.messages,
            sessionId,
            list.map((m) => (m.id === messageId ? { ...m, error } : m)),
          ),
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
        return markBusy ? sessionsOf(withMessages, { processingSessions: setWith(state.sessions.processingSessions, sessionId) }) : withMessages
      })
    },

    dismissTimeoutWarning(sessionId: string) {
      set((state) => {
        const next = setWithout(state.sessions.timeoutWarningSessions, sessionId)
        return next === state.sessions.timeoutWarningSessions ? state : sessionsOf(state, { timeoutWarningSessions: next })
      })
    },

    renameSession(sessionId: string, title: string) {
      set((state) => sessionsOf(state, { list: state.sessions.list.map((s) => (s.sessionId === sessionId ? { ...s, title } : s)) }))
    },

    updateRecentProjects(recentProjects: string[]) {
      set((state) => sessionsOf(state, { recentProjects }))
    },
    reloadSession(sessionId: string) {
      bridge.invoke<{ history?: ChatMessage[]; hasMore?: boolean; inflight?: { message?: ChatMessage } }>(rpcChannels.session.reload, { sessionId }).then(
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

    loadOlderHistory(sessionId: string) {
      const state = core.getState()
      if (state.loadingOlderHistory.has(sessionId) || state.hasMoreHistory[sessionId] === false) return
      const first = state.messages[sessionId]?.[0]
      if (!first) return
      const cursor = first.timestamp
      set((s) => ({ ...s, loadingOlderHistory: setWith(s.loadingOlderHistory, sessionId) }))
      bridge.invoke<{ messages?: ChatMessage[]; hasMore?: boolean }>(rpcChannels.session.history, { sessionId, before: cursor }).then(
        (result) => {
          if (core.deletedSessionIds.has(sessionId)) return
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
  }
}

export function subscribeSessions(core: StoreCore): void {
  const { bridge } = core.deps
  const set = core.set
  const actions = core.actions
  const on = eventsOf(core)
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

  on(ch.config.onAgentReady, ({ sessionId }) => {
    if (!sessionId) return
    bridge.invoke<{ messages?: ChatMessage[]; hasMore?: boolean }>(ch.session.history, { sessionId }).then(
      (r) => core.mergeHistory(sessionId, r?.messages ?? [], r?.hasMore),
      (error) => console.warn('[store] Failed to load history on agent ready:', error),
    )
  })

  on(ch.session.onListUpdated, ({ sessions }) => {
    const list = sessions
    if (core.deletedSessionIds.size > 0) for (const entry of list) core.deletedSessionIds.delete(entry?.sessionId)
    set((s) => ({ ...s, sessions: { ...withEntryRecords(s.sessions, list), list } }))
    ensureActiveSession()
  })

  on(ch.session.onDeleted, ({ sessionId }) => {
    if (!sessionId) return
    core.deletedSessionIds.add(sessionId)
    core.evictSessionState(sessionId)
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

  // What is still on its way for a deleted session is dropped.
  const live = (sessionId: string | undefined): sessionId is string => !!sessionId && !core.deletedSessionIds.has(sessionId)

  on(ch.chat.onMessage, ({ sessionId, message }) => {
    if (!live(sessionId) || !message) return
    const keepsBusy = message.role === 'user' || (message.role === 'assistant' && message.isStreaming)
    set((s) => touchSession(putMessage(s, sessionId, message), sessionId, keepsBusy ? true : null))
  })

  // A stream brings many fragments a frame: they are put in the messages in one go, a list copied
  // once for all of them, before the state is next read and at the latest on the next frame.
  const fragments: Array<{ sessionId: string; delta: MessageDelta }> = []
  const putFragments = (s: AppState): AppState => {
    const bySession = new Map<string, MessageDelta[]>()
    for (const { sessionId, delta } of fragments.splice(0)) {
      const run = bySession.get(sessionId)
      if (run) run.push(delta)
      else bySession.set(sessionId, [delta])
    }
    let messages = s.messages
    for (const [sessionId, deltas] of bySession) {
      const list = messages[sessionId]
      const next = applyDeltasToList(list, deltas, (error) => console.error('[store] a chat delta could not be applied:', error))
      if (next !== list && next !== undefined) messages = withKey(messages, sessionId, next)
    }
    return messages === s.messages ? s : { ...s, messages }
  }

  let deltasSinceRelease = 0
  let lastDeltaAt = -Infinity
  const countForRelease = (): void => {
    if (!core.deps.releaseMemory) return
    const now = core.deps.now()
    if (deltasSinceRelease >= RELEASE_MEMORY_AFTER_DELTAS && now - lastDeltaAt >= STREAM_PAUSE_MS) deltasSinceRelease = 0
    lastDeltaAt = now
    if (++deltasSinceRelease >= RELEASE_MEMORY_AFTER_DELTAS) core.deps.releaseMemory()
  }

  on(ch.chat.onDelta, ({ sessionId, delta }) => {
    if (!live(sessionId) || !delta) return
    fragments.push({ sessionId, delta })
    core.setForFrame(putFragments)
    countForRelease()
    // A session that starts or stops being busy is told at once (the fragments do not change it).
    const busy = delta.op === 'complete' ? (delta.hasMore === true ? null : false) : true
    const s = core.unsettledState()
    let sessions = touchSession(s, sessionId, busy).sessions
    const warn = setWithout(sessions.timeoutWarningSessions, sessionId)
    if (warn !== sessions.timeoutWarningSessions) sessions = { ...sessions, timeoutWarningSessions: warn }
    if (sessions !== s.sessions) set((state) => ({ ...state, sessions }))
  })

  on(ch.chat.onMessageComplete, ({ sessionId, messageId }) => {
    if (!sessionId) return
    set((s) => {
      const list = s.messages[sessionId]
      let next = s
      if (list && list.some((m) => m.id === messageId && m.isStreaming)) {
        next = {
          ...s,
          messages: withKey(
            s.messages,
            sessionId,
            list.map((m) => (m.id === messageId && m.isStreaming ? { ...m, isStreaming: false } : m)),
          ),
        }
      }
      const warn = setWithout(next.sessions.timeoutWarningSessions, sessionId)
      return warn === next.sessions.timeoutWarningSessions ? next : { ...next, sessions: { ...next.sessions, timeoutWarningSessions: warn } }
    })
  })

  on(ch.chat.onInflightState, ({ inflight }) => {
    if (inflight.length === 0) return
    set((s) => {
      let next = s
      for (const entry of inflight) {
        if (!live(entry.sessionId)) continue
        next = touchSession(putMessage(next, entry.sessionId, entry.message), entry.sessionId, true)
      }
      return next
    })
  })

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
