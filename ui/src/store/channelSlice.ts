// Team channels: last known state per channel and the two timeline views (all, mentions).

export interface ChannelMessage {
  messageId: string
  fromSessionId: string | null
  toSessionId: string | null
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

export function initialChannelsSlice(): ChannelsSlice {
  return {
    entriesByChannel: {},
    messages: {},
    hasMoreHistory: {},
    loadingInitialHistory: new Set(),
    loadingOlderHistory: new Set(),
    historyError: {},
    pendingMessages: {},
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

export function withoutKey<T>(record: Record<string, T>, key: string): Record<string, T> {
  if (!Object.prototype.hasOwnProperty.call(record, key)) return record
  const { [key]: _gone, ...rest } = record
  return rest
}

export function withKey<T>(record: Record<string, T>, key: string, value: T): Record<string, T> {
  return { ...record, [key]: value }
}

export function setWith<T>(set: ReadonlySet<T>, value: T): ReadonlySet<T> {
  if (set.has(value)) return set
  const next = new Set(set)
  next.add(value)
  return next
}

export function setWithout<T>(set: ReadonlySet<T>, value: T): ReadonlySet<T> {
  if (!set.has(value)) return set
  const next = new Set(set)
  next.delete(value)
  return next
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

export function updateEntry(
  slice: ChannelsSlice,
  channelId: unknown,
  update: (entry: ChannelEntry) => ChannelEntry,
): ChannelsSlice {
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
