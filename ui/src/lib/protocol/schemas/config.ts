// The backend's and each agent's status, the configuration, and agent sign-in.
import { bool, dict, nullText, opt, optBool, optList, optNum, optRecord, optText, orElse, payload, record } from './shape'
import * as v from 'valibot'

// The configuration record: the fields the pages read, each of its kind; the rest as it came.
const settingsGroup = () => optRecord({})
const configRecord = record({
  enabledAgents: optList(v.string()),
  defaultCronCwd: nullText(),
  apiBase: optText(),
  authMethods: settingsGroup(),
  selectedProviders: settingsGroup(),
  apiKeys: settingsGroup(),
  apiBases: settingsGroup(),
  shortcuts: settingsGroup(),
  speech: settingsGroup(),
  llm: settingsGroup(),
  relay: settingsGroup(),
})

const agentEvent = payload({ agent: optText() })

export const configEvents = {
  'config.onStatus': payload({ state: optText(), agent: optText(), error: optText() }),
  // The configuration is the backend's record; the pages read its fields where they use them.
  'config.onConfig': orElse(v.nullable(configRecord), () => null),
  'config.onError': payload({ message: optText(), agent: optText() }),
  'config.onInstalling': payload({ message: optText(), agent: optText() }),
  'config.onAgentReady': payload({ sessionId: optText() }),
  'config.onLoginRequired': payload({
    agent: optText(),
    message: optText(),
    authContext: optRecord({ hasPat: optBool(), hasCredsFile: optBool(), attemptedAuthInjection: optBool() }),
  }),
  'config.onLoginStarted': agentEvent,
  'config.onLoginSuccess': agentEvent,
  'config.onLoginFailed': payload({ agent: optText(), error: optText() }),
  'config.onLoginCancelled': agentEvent,
  'config.onOpenCodeLoginPrompt': payload({ url: optText() }),
  'config.onOpenCodeNeedsAuth': payload({ reason: optText() }),
  'config.onCorrupted': payload({ backupPath: optText() }),
}

export const statusResult = payload({ state: optText(), error: optText() })
// An agent without an error says so with null.
export const agentStatusesResult = dict(record({ state: optText(), error: nullText() }))

export const openCodeResults = {
  // An answer that is not a record says nothing of the sign-in: the page keeps the state it has.
  'config.getOpenCodeAuthState': opt(record({ hasOAuth: bool(), hasAnyProviderKey: bool(), isLoginInProgress: bool() })),
  'config.testOpenCodeProvider': payload({ ok: bool(), message: optText(), status: optNum() }),
}
