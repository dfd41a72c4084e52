// Sessions, their list and the backend's open tabs.
import * as v from 'valibot'
import { modelsRecord, modesRecord, configOptionList } from './modes'
import { any, list, nullText, num, opt, optNum, optRecord, optText, payload, record } from './shape'

export const sessionListItem = record({
  sessionId: v.string(),
  cwd: optText(),
  agentType: optText(),
  title: optText(),
  personaId: nullText(),
  modes: opt(modesRecord),
  models: opt(modelsRecord),
  configOptions: configOptionList,
  initState: optText(),
  initError: optText(),
  initErrorReason: optText(),
  lastUsage: optRecord({ used: num(), size: num() }),
  createdAt: any(),
  updatedAt: any(),
})

export const sessionEvents = {
  'session.onCreated': payload({}),
  'session.onDeleted': payload({ sessionId: optText() }),
  'session.onListUpdated': payload({ sessions: list(sessionListItem) }),
  'tabs.onTabsUpdated': payload({ cwd: optText(), tabs: list(record({ sessionId: v.string(), status: optText() })) }),
  'tabs.onCorrupted': payload({ backupPath: optText(), error: optText() }),
}

// A new session: its id alone, or a record that holds it.
const createdSession = v.union([v.string(), payload({ sessionId: optText() })])

export const sessionResults = {
  'session.create': createdSession,
  'session.recentProjects': list(v.string()),
  // Nothing of the answer is read: the new init state comes as an event.
  'session.continueFromLostContext': any(),
  'search.messages': payload({ hits: list(record({ sessionId: v.string(), title: optText(), snippet: optText(), hitCount: optNum() })) }),
}
