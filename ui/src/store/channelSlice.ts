// Team channels: last known state per channel and the two timeline views (all, mentions).
import { rpcChannels } from '../lib/protocol/channels'
import { setWith, setWithout, withKey, withoutKey } from './immutable'
import { errorMessage, eventsOf, type SliceCore, type StoreBase, type StoreCore } from './storeCore'
import type { SessionListHelpers } from './sessionListSlice'

export interface ChannelMessage {
  messageId: string
  fromSessionId?: string | null
  toSessionId?: string | null
  createdAt?: unknown
  [key: string]: unknown
}

export interface ChannelMember {
  slotId: string
  sessionId: string
  [key: string]: unknown
}

export interface ChannelTask {
  taskId: string
  [key: string]: unknown
}

export interface ChannelRecord {
  channelId: string
  [key: string]: unknown
}

export interface ChannelEntry {
  channel: ChannelRecord | null
  members: ChannelMember[]
  closedMembers: ChannelMember[]
  tasks: ChannelTask[]
  memberStatuses: Record<string, string>
}

export interface ChannelsSlice {
  entriesByChannel: Record<string, ChannelEntry>
  messages: Record<string, ChannelMessage[]>
  hasMoreHistory: Record<string, boolean>
  loadingInitialHistory: ReadonlySet<string>
  loadingOlderHistory: ReadonlySet<string>
  historyError: Record<string, string>
  pendingMessages: Record<string, ChannelMessage[]>
}

export interface ChannelsState {
  channels: ChannelsSlice
}

export const CHANNEL_PAGE_SIZE = 50

export const EMPTY_MEMBERS: ChannelMember[] = Object.freeze([]) as unknown as ChannelMember[]
export const EMPTY_TASKS: ChannelTask[] = Object.freeze([]) as unknown as ChannelTask[]
export const EMPTY_STATUSES: Record<string, string> = Object.freeze({}) as Record<string, string>

export const emptyChannelEntry: ChannelEntry = Object.freeze({
  channel: null,
  members: EMPTY_MEMBERS,
  closedMembers: EMPTY_MEMBERS,
  tasks: EMPTY_TASKS,
  memberStatuses: EMPTY_STATUSES,
})

export function initialChannelsState(): ChannelsState {
  return {
    channels: {
      entriesByChannel: {},
      messages: {},
      hasMoreHistory: {},
      loadingInitialHistory: new Set(),
      loadingOlderHistory: new Set(),
      historyError: {},
      pendingMessages: {},
    },
  }
}

export function channelHistoryKey(channelId: string, mentionsOnly: boolean): string {
  return `${channelId}:${mentionsOnly ? 'mentions' : 'all'}`
}

export function involvesUser(message: ChannelMessage): boolean {
  return message.toSessionId === null || message.fromSessionId === null
}

export function appendChannelMessage(list: ChannelMessage[], message: ChannelMessage): ChannelMessage[] {
  return list.some((m) => m.messageId === message.messageId) ? list : [...list, message]
}

export function mergePendingChannelMessages(page: ChannelMessage[], pending: ChannelMessage[] | undefined): ChannelMessage[] {
  if (!pending || pending.length === 0) return page
  const seen = new Set(page.map((m) => m.messageId))
  const extra = pending.filter((m) => !seen.has(m.messageId))
  return extra.length ? [...page, ...extra] : page
}

// ---- entry updates (each returns the same entry when nothing changes)

function replaceBy<T>(list: T[], item: T, same: (a: T) => boolean): T[] {
  const index = list.findIndex(same)
  if (index < 0) return [...list, item]
  const copy = list.slice()
  copy[index] = item
  return copy
}

export function entryFromSnapshot(entry: ChannelEntry, data: Record<string, unknown>): ChannelEntry {
  return {
    ...entry,
    channel: (data.channel as ChannelRecord | null | undefined) ?? null,
    members: (data.members as ChannelMember[] | undefined) ?? EMPTY_MEMBERS,
    closedMembers: (data.closedMembers as ChannelMember[] | undefined) ?? EMPTY_MEMBERS,
    tasks: (data.tasks as ChannelTask[] | undefined) ?? EMPTY_TASKS,
    memberStatuses: (data.memberStatuses as Record<string, string> | undefined) ?? EMPTY_STATUSES,
  }
}

export function entryWithTask(entry: ChannelEntry, task: ChannelTask): ChannelEntry {
  return { ...entry, tasks: replaceBy(entry.tasks, task, (t) => t.taskId === task.taskId) }
}

export function entryWithMember(entry: ChannelEntry, member: ChannelMember): ChannelEntry {
  const closed = entry.closedMembers.some((m) => m.slotId === member.slotId)
    ? entry.closedMembers.filter((m) => m.slotId !== member.slotId)
    : entry.closedMembers
  return { ...entry, members: replaceBy(entry.members, member, (m) => m.slotId === member.slotId), closedMembers: closed }
}

export function entryWithoutMember(entry: ChannelEntry, slotId: string): ChannelEntry {
  const removed = entry.members.filter((m) => m.slotId === slotId)
  if (removed.length === 0) return entry
  let statuses = entry.memberStatuses
  for (const member of removed) statuses = withoutKey(statuses, member.sessionId)
  return { ...entry, members: entry.members.filter((m) => m.slotId !== slotId), memberStatuses: statuses }
}

export function entryWithStatus(entry: ChannelEntry, sessionId: string, status: string): ChannelEntry {
  if (entry.memberStatuses[sessionId] === status) return entry
  return { ...entry, memberStatuses: withKey(entry.memberStatuses, sessionId, status) }
}

export function updateEntry(slice: ChannelsSlice, channelId: unknown, update: (entry: ChannelEntry) => ChannelEntry): ChannelsSlice {
  if (typeof channelId !== 'string' || channelId === '') return slice
  const entry = slice.entriesByChannel[channelId] ?? emptyChannelEntry
  const next = update(entry)
  if (next === entry) return slice
  return { ...slice, entriesByChannel: withKey(slice.entriesByChannel, channelId, next) }
}

// "team.onMessage": into the loaded views, or the pending buffer of a view whose first page is loading.
export function sliceWithLiveMessage(slice: ChannelsSlice, channelId: string, message: ChannelMessage): ChannelsSlice {
  const keys = [channelHistoryKey(channelId, false)]
  if (involvesUser(message)) keys.push(channelHistoryKey(channelId, true))
  let messages = slice.messages
  let pending = slice.pendingMessages
  for (const key of keys) {
    const loaded = messages[key]
    if (loaded) {
      const next = appendChannelMessage(loaded, message)
      if (next !== loaded) messages = withKey(messages, key, next)
    } else if (slice.loadingInitialHistory.has(key)) {
      const buffer = pending[key] ?? []
      const next = appendChannelMessage(buffer, message)
      if (next !== buffer) pending = withKey(pending, key, next)
    }
  }
  if (messages === slice.messages && pending === slice.pendingMessages) return slice
  return { ...slice, messages, pendingMessages: pending }
}

export function sliceWithOlderPage(slice: ChannelsSlice, key: string, page: ChannelMessage[], hasMore: boolean): ChannelsSlice {
  const loaded = slice.messages[key] ?? []
  const seen = new Set(loaded.map((m) => m.messageId))
  const older = page.filter((m) => !seen.has(m.messageId))
  return {
    ...slice,
    messages: older.length ? withKey(slice.messages, key, [...older, ...loaded]) : slice.messages,
    hasMoreHistory: withKey(slice.hasMoreHistory, key, hasMore),
    loadingOlderHistory: setWithout(slice.loadingOlderHistory, key),
  }
}

// ---- actions, selectors and events of the slice

export type ChannelActions = ReturnType<typeof createChannelSlice>['actions']
export type ChannelSelectors = ReturnType<typeof createChannelSlice>['selectors']

// Changes only the channel slice; an update that returns the slice itself changes nothing.
function channelSetter(core: StoreBase) {
  return (update: (channels: ChannelsSlice) => ChannelsSlice) =>
    core.set((state) => {
      const channels = update(state.channels)
      return channels === state.channels ? state : { ...state, channels }
    })
}

export function createChannelSlice(core: SliceCore) {
  return { actions: channelActions(core), selectors: channelSelectors(core), listen: (store: StoreCore) => listenChannels(store) }
}

function channelActions(core: SliceCore) {
  const { bridge } = core.deps
  const setChannels = channelSetter(core)

  return {
    loadChannelHistory(channelId: string, mentionsOnly: boolean): Promise<void> {
      const key = channelHistoryKey(channelId, mentionsOnly)
      const slice = core.getState().channels
      if (slice.loadingInitialHistory.has(key) || slice.messages[key]) return Promise.resolve()
      setChannels((c) => ({
        ...c,
        loadingInitialHistory: setWith(c.loadingInitialHistory, key),
        historyError: withoutKey(c.historyError, key),
      }))
      return bridge
        .invoke<{ messages?: ChannelMessage[]; hasMore?: boolean }>(rpcChannels.team.history, {
          channelId,
          limit: CHANNEL_PAGE_SIZE,
          mentionsOnly,
        })
        .then(
          (result) =>
            setChannels((c) => ({
              ...c,
              messages: withKey(c.messages, key, mergePendingChannelMessages(result?.messages ?? [], c.pendingMessages[key])),
              hasMoreHistory: withKey(c.hasMoreHistory, key, !!result?.hasMore),
              loadingInitialHistory: setWithout(c.loadingInitialHistory, key),
              historyError: withoutKey(c.historyError, key),
              pendingMessages: withoutKey(c.pendingMessages, key),
            })),
          (error) => {
            console.warn('[store] loadChannelHistory failed:', error)
            setChannels((c) => ({
              ...c,
              loadingInitialHistory: setWithout(c.loadingInitialHistory, key),
              historyError: withKey(c.historyError, key, errorMessage(error)),
              pendingMessages: withoutKey(c.pendingMessages, key),
            }))
          },
        )
    },

    loadOlderChannelHistory(channelId: string, mentionsOnly: boolean): Promise<void> {
      const key = channelHistoryKey(channelId, mentionsOnly)
      const slice = core.getState().channels
      if (slice.loadingOlderHistory.has(key) || slice.hasMoreHistory[key] === false) return Promise.resolve()
      const cursor = slice.messages[key]?.[0]?.createdAt
      if (cursor === undefined || cursor === null) return Promise.resolve()
      setChannels((c) => ({ ...c, loadingOlderHistory: setWith(c.loadingOlderHistory, key) }))
      return bridge
        .invoke<{ messages?: ChannelMessage[]; hasMore?: boolean }>(rpcChannels.team.history, {
          channelId,
          before: cursor,
          limit: CHANNEL_PAGE_SIZE,
          mentionsOnly,
        })
        .then(
          (result) => setChannels((c) => sliceWithOlderPage(c, key, result?.messages ?? [], !!result?.hasMore)),
          (error) => {
            console.warn('[store] loadOlderChannelHistory failed:', error)
            setChannels((c) => ({ ...c, loadingOlderHistory: setWithout(c.loadingOlderHistory, key) }))
          },
        )
    },
  }
}

function channelSelectors(core: SliceCore) {
  const entryOf = (channelId: string | null | undefined): ChannelEntry | null =>
    channelId ? (core.getState().channels.entriesByChannel[channelId] ?? null) : null
  const viewKey = (channelId: string | null | undefined, mentionsOnly: boolean) => (channelId ? channelHistoryKey(channelId, mentionsOnly) : null)

  return {
    selectChannelEntry: (channelId: string | null | undefined): ChannelEntry | null => entryOf(channelId),
    selectChannel: (channelId: string | null | undefined): ChannelRecord | null => entryOf(channelId)?.channel ?? null,
    selectChannelMembers: (channelId: string | null | undefined): ChannelMember[] => entryOf(channelId)?.members ?? EMPTY_MEMBERS,
    selectChannelClosedMembers: (channelId: string | null | undefined): ChannelMember[] => entryOf(channelId)?.closedMembers ?? EMPTY_MEMBERS,
    selectChannelTasks: (channelId: string | null | undefined): ChannelTask[] => entryOf(channelId)?.tasks ?? EMPTY_TASKS,
    selectMemberStatuses: (channelId: string | null | undefined): Record<string, string> => entryOf(channelId)?.memberStatuses ?? EMPTY_STATUSES,
    selectChannelMessages(channelId: string | null | undefined, mentionsOnly: boolean): ChannelMessage[] | undefined {
      const key = viewKey(channelId, mentionsOnly)
      return key ? core.getState().channels.messages[key] : undefined
    },
    selectChannelHasMoreHistory(channelId: string | null | undefined, mentionsOnly: boolean): boolean {
      const key = viewKey(channelId, mentionsOnly)
      return key ? core.getState().channels.hasMoreHistory[key] === true : false
    },
    selectChannelLoadingInitialHistory(channelId: string | null | undefined, mentionsOnly: boolean): boolean {
      const key = viewKey(channelId, mentionsOnly)
      return key ? core.getState().channels.loadingInitialHistory.has(key) : false
    },
    selectChannelLoadingOlderHistory(channelId: string | null | undefined, mentionsOnly: boolean): boolean {
      const key = viewKey(channelId, mentionsOnly)
      return key ? core.getState().channels.loadingOlderHistory.has(key) : false
    },
    selectChannelHistoryError(channelId: string | null | undefined, mentionsOnly: boolean): string | undefined {
      const key = viewKey(channelId, mentionsOnly)
      return key ? core.getState().channels.historyError[key] : undefined
    },
  }
}

function listenChannels(core: StoreCore): void {
  const { bridge } = core.deps
  const setChannels = channelSetter(core)
  const on = eventsOf(core)
  const ch = rpcChannels

  const channelUpdate = (channelId: unknown, update: Parameters<typeof updateEntry>[2]) => setChannels((c) => updateEntry(c, channelId, update))

  on(ch.team.onSnapshot, (d) => {
    channelUpdate(d.channelId, (entry) => entryFromSnapshot(entry, d))
    core.slices.sessionList.applyInitStates(d.memberInitStates as Parameters<SessionListHelpers['applyInitStates']>[0])
  })
  bridge.on<ChannelRecord | null>(ch.team.onUpdated, (record) => {
    if (record) channelUpdate(record.channelId, (entry) => ({ ...entry, channel: record }))
  })
  on(ch.team.onTaskUpdated, ({ channelId, task }) => {
    if (task) channelUpdate(channelId, (entry) => entryWithTask(entry, task))
  })
  on(ch.team.onMemberAdded, ({ channelId, member }) => {
    if (member) channelUpdate(channelId, (entry) => entryWithMember(entry, member))
  })
  on(ch.team.onMemberRemoved, ({ channelId, slotId }) => {
    if (typeof slotId === 'string') channelUpdate(channelId, (entry) => entryWithoutMember(entry, slotId))
  })
  on(ch.team.onMemberStatus, ({ channelId, sessionId, status }) => {
    if (typeof sessionId === 'string' && typeof status === 'string') channelUpdate(channelId, (entry) => entryWithStatus(entry, sessionId, status))
  })
  on(ch.team.onMemberInitState, ({ sessionId, init }) => {
    if (sessionId && init) core.slices.sessionList.applyInitStates({ [sessionId]: init })
  })
  on(ch.team.onMessage, ({ channelId, message }) => {
    if (typeof channelId !== 'string' || !channelId || !message) return
    setChannels((c) => sliceWithLiveMessage(c, channelId, message))
  })
}
