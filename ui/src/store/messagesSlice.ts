// Each session's messages and their history: the user's own messages, the streamed ones, the
// pages of older history, and the reloads.
import { rpcChannels } from '../lib/protocol/channels'
import { withAgentStates } from './agentStatus'
import { isFailedUserMessage, mergeHistoryPage } from './historyMerge'
import { setWith, setWithout, withKey, withoutKey } from './immutable'
import { applyDeltasToList, replaceOrAppend } from './messageReducer'
import type { ChatMessage, ContentBlock, MessageDelta } from './messageTypes'
import { touchSession, withBusy, withoutTimeoutWarning } from './sessionListSlice'
import { eventsOf, type SliceCore, type StoreCore } from './storeCore'
import type { AppState } from './storeTypes'

export interface Attachment {
  id: string
  name: string
  source: { type: string; mediaType?: string; data?: string }
}

export interface MessagesState {
  messages: Record<string, ChatMessage[]>
  hasMoreHistory: Record<string, boolean>
  loadingOlderHistory: ReadonlySet<string>
}

export const EMPTY_MESSAGES: ChatMessage[] = Object.freeze([]) as unknown as ChatMessage[]

export function initialMessagesState(): MessagesState {
  return { messages: {}, hasMoreHistory: {}, loadingOlderHistory: new Set() }
}

// So many streamed fragments leave copies and drawings behind that the engine, left to itself,
// keeps for as long as the session stays open. Past the count every fragment asks again, which
// puts the release off until the stream pauses: in the middle of one it would slow it down.
export const RELEASE_MEMORY_AFTER_DELTAS = 5000
// A pause this long lets the asked-for release go out (it waits as long), and counting starts over.
export const STREAM_PAUSE_MS = 2000

type HistoryPage = { messages?: ChatMessage[]; hasMore?: boolean }

export interface MessageHelpers {
  mergeHistory(sessionId: string, fetched: ChatMessage[], hasMore?: boolean): void
  // Fetches the session's latest history and merges it in; `failure` starts the warning.
  loadHistory(sessionId: string, failure: string): void
  // The state without the session's messages and history.
  withoutSession(state: AppState, sessionId: string): AppState
  forgetBackend(): void
}

export type MessageActions = ReturnType<typeof createMessagesSlice>['actions']

export function createMessagesSlice(core: SliceCore) {
  const { bridge } = core.deps
  const set = core.set
  // Ids of user messages typed here whose backend copy has not been seen yet.
  const inFlightUserIds = new Set<string>()
  const isDeleted = (sessionId: string) => core.slices.sessionList.isDeleted(sessionId)

  // Messages copied in one go already: a later packing copies only those that came since.
  const packed = new WeakSet<ChatMessage>()

  const keepLocal = (m: ChatMessage) => isFailedUserMessage(m) || (m.role === 'user' && inFlightUserIds.has(m.id))

  const helpers: MessageHelpers = {
    mergeHistory(sessionId, fetched, hasMore) {
      if (isDeleted(sessionId)) return
      if (inFlightUserIds.size > 0) for (const m of fetched) inFlightUserIds.delete(m.id)
      set((s) => ({
        ...s,
        messages: withKey(s.messages, sessionId, mergeHistoryPage(fetched, s.messages[sessionId], keepLocal)),
        hasMoreHistory: hasMore === undefined ? s.hasMoreHistory : withKey(s.hasMoreHistory, sessionId, !!hasMore),
      }))
    },

    loadHistory(sessionId, failure) {
      bridge.invoke<HistoryPage>(rpcChannels.session.history, { sessionId }).then(
        (result) => helpers.mergeHistory(sessionId, result?.messages ?? [], result?.hasMore),
        (error) => console.warn(failure, error),
      )
    },

    withoutSession(s, sessionId) {
      for (const m of s.messages[sessionId] ?? []) inFlightUserIds.delete(m.id)
      return {
        ...s,
        messages: withoutKey(s.messages, sessionId),
        hasMoreHistory: withoutKey(s.hasMoreHistory, sessionId),
        loadingOlderHistory: setWithout(s.loadingOlderHistory, sessionId),
      }
    },

    forgetBackend() {
      inFlightUserIds.clear()
    },
  }

  const actions = {
    // A long stream leaves each message's objects scattered among its many discarded copies, and
    // the engine keeps a whole block of its heap for one live object. Copied anew in one go, the
    // messages lie together, and the next collection frees the blocks the old copies held. Says
    // whether it replaced any; a list that cannot be copied stays as it is.
    packMessages(): boolean {
      if (typeof structuredClone !== 'function') return false
      let replaced = false
      set((s) => {
        let messages = s.messages
        for (const [sessionId, list] of Object.entries(s.messages)) {
          const loose = list.filter((m) => !packed.has(m))
          if (loose.length === 0) continue
          let copies: ChatMessage[]
          try {
            copies = structuredClone(loose)
          } catch (error) {
            console.warn('[store] messages could not be packed:', error)
            continue
          }
          let next = 0
          const copy = list.map((m) => (packed.has(m) ? m : copies[next++]))
          for (const c of copies) packed.add(c)
          messages = withKey(messages, sessionId, copy)
          replaced = true
        }
        return messages === s.messages ? s : { ...s, messages }
      })
      return replaced
    },

    mergeHistoryIntoSession(sessionId: string, messages: ChatMessage[]): void {
      helpers.mergeHistory(sessionId, messages)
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
      inFlightUserIds.add(id)
      set((state) => ({
        ...withBusy(state, sessionId, true),
        messages: withKey(state.messages, sessionId, [...(state.messages[sessionId] ?? []), message]),
      }))
      return id
    },

    markMessageError(sessionId: string, messageId: string, error: string): void {
      set((state) => {
        const list = state.messages[sessionId]
        if (!list) return state
        return {
          ...withBusy(state, sessionId, false),
          messages: withKey(
            state.messages,
            sessionId,
            list.map((m) => (m.id === messageId ? { ...m, error } : m)),
          ),
        }
      })
    },

    clearMessageError(sessionId: string, messageId: string, markBusy = false): void {
      set((state) => {
        const list = state.messages[sessionId]
        if (!list) return state
        const next = list.map((m) => {
          if (m.id !== messageId) return m
          const { error: _error, ...rest } = m
          return rest
        })
        const withMessages = { ...state, messages: withKey(state.messages, sessionId, next) }
        return markBusy ? withBusy(withMessages, sessionId, true) : withMessages
      })
    },

    reloadSession(sessionId: string): void {
      bridge.invoke<{ history?: ChatMessage[]; hasMore?: boolean; inflight?: { message?: ChatMessage } }>(rpcChannels.session.reload, { sessionId }).then(
        (result) => {
          set((state) => {
            let list = (result?.history ?? []).slice()
            const inflight = result?.inflight?.message
            if (inflight) list = replaceOrAppend(list, inflight)
            for (const m of list) inFlightUserIds.delete(m.id)
            return {
              ...withBusy(state, sessionId, !!inflight),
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

    loadOlderHistory(sessionId: string): void {
      const state = core.getState()
      if (state.loadingOlderHistory.has(sessionId) || state.hasMoreHistory[sessionId] === false) return
      const first = state.messages[sessionId]?.[0]
      if (!first) return
      const cursor = first.timestamp
      set((s) => ({ ...s, loadingOlderHistory: setWith(s.loadingOlderHistory, sessionId) }))
      bridge.invoke<HistoryPage>(rpcChannels.session.history, { sessionId, before: cursor }).then(
        (result) => {
          if (isDeleted(sessionId)) return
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
  }

  function listen(store: StoreCore): void {
    const on = eventsOf(store)
    const ch = rpcChannels

    on(ch.config.onAgentReady, ({ sessionId }) => {
      if (sessionId) helpers.loadHistory(sessionId, '[store] Failed to load history on agent ready:')
    })

    const putMessage = (s: AppState, sessionId: string, message: ChatMessage): AppState => {
      inFlightUserIds.delete(message.id)
      return { ...s, messages: withKey(s.messages, sessionId, replaceOrAppend(s.messages[sessionId] ?? [], message)) }
    }

    // What is still on its way for a deleted session is dropped.
    const live = (sessionId: string | undefined): sessionId is string => !!sessionId && !isDeleted(sessionId)

    on(ch.chat.onMessage, ({ sessionId, message }) => {
      if (!live(sessionId) || !message) return
      const keepsBusy = message.role === 'user' || (message.role === 'assistant' && message.isStreaming)
      set((s) => touchSession(putMessage(s, sessionId, message), sessionId, keepsBusy ? true : null))
    })

    // A stream brings many fragments a frame: they are put in the messages in one go, a list copied
    // once for all of them, before the state is next read and at the latest on the next frame. The
    // session's markers go with them: a stream of short answers turns it busy and idle twice an
    // answer, and telling each at once drew the window again each time.
    const fragments: Array<{ sessionId: string; delta: MessageDelta }> = []
    const putFragments = (s: AppState): AppState => {
      const bySession = new Map<string, MessageDelta[]>()
      let marked = s
      for (const { sessionId, delta } of fragments.splice(0)) {
        const run = bySession.get(sessionId)
        if (run) run.push(delta)
        else bySession.set(sessionId, [delta])
        const busy = delta.op === 'complete' ? (delta.hasMore === true ? null : false) : true
        marked = withoutTimeoutWarning(touchSession(marked, sessionId, busy), sessionId)
      }
      let messages = marked.messages
      for (const [sessionId, deltas] of bySession) {
        const list = messages[sessionId]
        const next = applyDeltasToList(list, deltas, (error) => console.error('[store] a chat delta could not be applied:', error))
        if (next !== list && next !== undefined) messages = withKey(messages, sessionId, next)
      }
      return messages === marked.messages ? marked : { ...marked, messages }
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
        return withoutTimeoutWarning(next, sessionId)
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
  }

  return { actions, helpers, listen }
}
