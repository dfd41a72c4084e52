// Team channels: the channel record, its members, tasks and messages.
import * as v from 'valibot'
import { any, optBool, optDict, list, listOf, nullRecord, nullText, opt, optList, optNum, optRecord, optText, orElse, payload, record, text } from './shape'

export const channelRecord = record({ channelId: v.string(), name: optText(), workspace: optText(), maxAgents: optNum() })

export const channelMember = record({
  slotId: v.string(),
  sessionId: text(),
  agentType: optText(),
  agentName: optText(),
  personaId: nullText(),
  role: optText(),
  removedAt: any(),
})

export const channelTask = record({
  taskId: v.string(),
  subject: optText(),
  description: optText(),
  status: optText(),
  ownerName: optText(),
  blockedBy: optList(any()),
})

const attachment = record({ id: optText(), source: optRecord({ type: optText(), mediaType: optText(), data: optText() }) })

export const channelMessage = record({
  messageId: v.string(),
  fromSessionId: nullText(),
  toSessionId: nullText(),
  fromName: optText(),
  toName: nullText(),
  content: optText(),
  attachments: optList(attachment),
  createdAt: any(),
})

const initState = record({ state: text(), error: optText(), errorReason: optText() })

export const teamEvents = {
  'team.onCreated': payload({}),
  'team.onSnapshot': payload({
    channelId: optText(),
    channel: nullRecord(channelRecord.pipe[0].entries),
    members: optList(channelMember),
    closedMembers: optList(channelMember),
    tasks: optList(channelTask),
    memberStatuses: optDict(v.string()),
    memberInitStates: optDict(initState),
  }),
  'team.onUpdated': opt(channelRecord),
  'team.onMemberAdded': payload({ channelId: optText(), member: opt(channelMember) }),
  'team.onMemberRemoved': payload({ channelId: optText(), slotId: optText() }),
  'team.onMessage': payload({ channelId: optText(), message: opt(channelMessage) }),
  'team.onTaskUpdated': payload({ channelId: optText(), task: opt(channelTask) }),
  'team.onMemberStatus': payload({ channelId: optText(), sessionId: optText(), status: optText() }),
  'team.onMemberInitState': payload({ sessionId: optText(), init: opt(initState) }),
}

const channelEntry = record({ channelId: v.string(), name: text(), status: optText(), workspace: optText() })

export const teamResults = {
  'team.history': payload({ messages: list(channelMessage), hasMore: optBool() }),
  // The channels as a list, or a record holding them.
  'team.list': orElse(v.union([listOf(channelEntry), record({ channels: list(channelEntry) })]), () => []),
  'team.createChannel': payload({ channel: opt(channelEntry), lead: optRecord({ sessionId: optText() }) }),
}
