// MCP servers, skills, personas, scheduled triggers, marketplace tools, the messaging and image
// integrations and the relay.
import * as v from 'valibot'
import { any, opt, list, nullText, optBool, optDict, optList, optNum, optRecord, optText, orElse, payload, record, text } from './shape'

const validationIssue = record({ kind: text(), field: optText(), value: optText() })
export const mcpServer = record({
  name: v.string(),
  transport: optText(),
  enabled: optBool(),
  builtin: optBool(),
  source: optText(),
  command: optText(),
  url: optText(),
  args: optList(v.string()),
  validationIssues: optList(validationIssue),
})
const schemaField = record({ key: v.string(), label: optText(), type: optText(), placeholder: optText(), required: optBool() })
export const mcpManifest = record({
  name: v.string(),
  icon: optText(),
  label: optText(),
  description: optText(),
  configSchema: optList(schemaField),
  statusDisplay: optList(record({ key: v.string(), label: optText() })),
  hasLiveStatus: optBool(),
})
export const skillEntry = record({ dirName: v.string(), name: optText(), description: optText(), builtin: optBool() })
export const personaEntry = record({
  id: v.string(),
  name: optText(),
  avatar: optText(),
  description: optText(),
  enabledSkills: optList(v.string()),
  isLead: optBool(),
})
export const cronJob = record({
  id: v.string(),
  name: optText(),
  schedule: optText(),
  scheduleDescription: optText(),
  enabled: optBool(),
  message: optText(),
  cwd: optText(),
  lastRun: optText(),
  nextRun: optText(),
  lastError: optText(),
})
export const marketplaceTool = record({
  id: v.string(),
  name: optText(),
  description: optText(),
  version: optText(),
  tags: optList(v.string()),
  installed: optRecord({ status: optText(), version: optText(), enabled: optBool(), error: optText() }),
})
const feishuStatus = { configured: optBool(), enabled: optBool(), appId: optText(), wsConnected: optBool(), wsError: nullText() }
const seedreamStatus = { configured: optBool(), enabled: optBool(), maskedKey: optText() }
const relayStatus = { connected: optBool(), paused: optBool(), relayUrl: optText(), deviceId: optText(), error: optText() }
export const pairedDevice = record({ phoneId: v.string(), name: optText(), routeType: optText(), endpoint: optText(), pairedAt: any() })

export const integrationEvents = {
  'mcp.onServers': payload({ servers: list(mcpServer) }),
  'mcp.onError': payload({ message: optText() }),
  'mcp.onProgress': payload({ name: optText(), message: optText() }),
  'triggers.onTriggerResult': payload({}),
  'triggers.onJobExecuted': payload({}),
  'triggers.onJobUpdated': payload({ jobs: optList(cronJob) }),
  'feishu.onStatus': payload(feishuStatus),
  'seedream.onStatus': payload(seedreamStatus),
  'marketplace.onTools': payload({ tools: list(marketplaceTool) }),
  'marketplace.onInstallProgress': payload({ toolId: optText(), message: optText() }),
  'relay.onStatus': payload(relayStatus),
  'relay.onDevices': payload({ devices: list(pairedDevice) }),
  'relay.onDevicePaired': opt(pairedDevice),
}

export const integrationResults = {
  'mcp.list': list(mcpServer),
  'mcp.manifests': list(mcpManifest),
  'skills.list': list(skillEntry),
  'personas.list': list(personaEntry),
  'triggers.cronList': list(cronJob),
  // A change of the scheduled jobs answers with the whole list.
  'triggers.cronSave': list(cronJob),
  'triggers.cronRemove': list(cronJob),
  'triggers.cronToggle': list(cronJob),
  'triggers.cronRunOnce': payload({ success: optBool(), error: optText() }),
  'triggers.cronHistory': list(record({ id: optText(), startedAt: optText(), status: text(), error: optText() })),
  'skills.save': list(skillEntry),
  'skills.remove': list(skillEntry),
  'skills.get': payload({ name: optText(), content: optText() }),
  'personas.save': list(personaEntry),
  'personas.remove': list(personaEntry),
  'personas.get': payload({ id: optText(), content: optText() }),
  'marketplace.list': list(marketplaceTool),
  'marketplace.refreshRegistry': list(marketplaceTool),
  'relay.status': payload(relayStatus),
  'relay.getLocalIPs': list(v.string()),
  'relay.devicesList': list(pairedDevice),
  // An invitation whose fields are of the wrong kind still reaches the pairing panel, which says
  // it cannot be written as a link; an answer that is not a record is none.
  'relay.pairStart': orElse(
    v.nullable(record({ routeType: text(), endpoint: text(), relay: optText(), deviceId: text(), pairingToken: text(), contentPubKey: text() })),
    () => null,
  ),
  'relay.getTailscaleStatus': payload({ available: optBool(), hostname: optText() }),
  // An answer that is not a record says nothing of the server: the pages show no status.
  'mcp.builtinStatus': opt(
    record({
      configured: optBool(),
      displayValues: optDict(v.union([v.string(), v.number()])),
      liveStatus: optRecord({ wsConnected: optBool(), wsError: nullText() }),
    }),
  ),
  'feedback.previewLogs': payload({ logs: text(), bytes: optNum() }),
  'feedback.submit': payload({ success: optBool(), reportId: optText(), error: optText() }),
  'feishu.status': payload(feishuStatus),
  'seedream.status': payload(seedreamStatus),
}
