import type { ChannelDescriptor } from './frames'

// Both makers produce the same record; the direction is only remembered on the side.
const eventDescriptors = new WeakSet<ChannelDescriptor>()

export function defineRequest<const N extends string>(channel: N): ChannelDescriptor & { readonly channel: N } {
  return Object.freeze({ channel })
}

export function defineEvent<const N extends string>(channel: N): ChannelDescriptor & { readonly channel: N } {
  const descriptor = Object.freeze({ channel })
  eventDescriptors.add(descriptor)
  return descriptor
}

export function isEventDescriptor(descriptor: ChannelDescriptor): boolean {
  return eventDescriptors.has(descriptor)
}

const session = Object.freeze({
  create: defineRequest('session.create'),
  switch: defineRequest('session.switch'),
  delete: defineRequest('session.delete'),
  list: defineRequest('session.list'),
  history: defineRequest('session.history'),
  reload: defineRequest('session.reload'),
  continueFromLostContext: defineRequest('session.continueFromLostContext'),
  recentProjects: defineRequest('session.recentProjects'),
  rename: defineRequest('session.rename'),
  setPersona: defineRequest('session.setPersona'),
  close: defineRequest('session.close'),
  onCreated: defineEvent('session.onCreated'),
  onDeleted: defineEvent('session.onDeleted'),
  onListUpdated: defineEvent('session.onListUpdated'),
})

const chat = Object.freeze({
  send: defineRequest('chat.send'),
  cancel: defineRequest('chat.cancel'),
  forceStop: defineRequest('chat.forceStop'),
  getToolContent: defineRequest('chat.getToolContent'),
  onMessage: defineEvent('chat.onMessage'),
  onDelta: defineEvent('chat.onDelta'),
  onMessageComplete: defineEvent('chat.onMessageComplete'),
  onSessionEvent: defineEvent('chat.onSessionEvent'),
  onInflightState: defineEvent('chat.onInflightState'),
  onSessionState: defineEvent('chat.onSessionState'),
  onUsageUpdate: defineEvent('chat.onUsageUpdate'),
  onTimeoutWarning: defineEvent('chat.onTimeoutWarning'),
})

const search = Object.freeze({
  messages: defineRequest('search.messages'),
})

const config = Object.freeze({
  get: defineRequest('config.get'),
  set: defineRequest('config.set'),
  setBatch: defineRequest('config.setBatch'),
  setDefaultConfigOption: defineRequest('config.setDefaultConfigOption'),
  getStatus: defineRequest('config.getStatus'),
  getAgentStatuses: defineRequest('config.getAgentStatuses'),
  restartAgent: defineRequest('config.restartAgent'),
  loginAgent: defineRequest('config.loginAgent'),
  loginAgentFallback: defineRequest('config.loginAgentFallback'),
  cancelLogin: defineRequest('config.cancelLogin'),
  getOpenCodeAuthState: defineRequest('config.getOpenCodeAuthState'),
  sendOpenCodeAuthCode: defineRequest('config.sendOpenCodeAuthCode'),
  testOpenCodeProvider: defineRequest('config.testOpenCodeProvider'),
  onStatus: defineEvent('config.onStatus'),
  onConfig: defineEvent('config.onConfig'),
  onError: defineEvent('config.onError'),
  onInstalling: defineEvent('config.onInstalling'),
  onAgentReady: defineEvent('config.onAgentReady'),
  onLoginRequired: defineEvent('config.onLoginRequired'),
  onLoginStarted: defineEvent('config.onLoginStarted'),
  onLoginSuccess: defineEvent('config.onLoginSuccess'),
  onLoginFailed: defineEvent('config.onLoginFailed'),
  onLoginCancelled: defineEvent('config.onLoginCancelled'),
  onOpenCodeLoginPrompt: defineEvent('config.onOpenCodeLoginPrompt'),
  onOpenCodeNeedsAuth: defineEvent('config.onOpenCodeNeedsAuth'),
  onCorrupted: defineEvent('config.onCorrupted'),
})

const mcp = Object.freeze({
  list: defineRequest('mcp.list'),
  add: defineRequest('mcp.add'),
  update: defineRequest('mcp.update'),
  remove: defineRequest('mcp.remove'),
  toggle: defineRequest('mcp.toggle'),
  import: defineRequest('mcp.import'),
  manifests: defineRequest('mcp.manifests'),
  setup: defineRequest('mcp.setup'),
  builtinStatus: defineRequest('mcp.builtinStatus'),
  onServers: defineEvent('mcp.onServers'),
  onError: defineEvent('mcp.onError'),
  onProgress: defineEvent('mcp.onProgress'),
})

const modes = Object.freeze({
  setMode: defineRequest('modes.setMode'),
  setModel: defineRequest('modes.setModel'),
  setConfigOption: defineRequest('modes.setConfigOption'),
  onModesAvailable: defineEvent('modes.onModesAvailable'),
  onModeChanged: defineEvent('modes.onModeChanged'),
  onModelsAvailable: defineEvent('modes.onModelsAvailable'),
  onModelChanged: defineEvent('modes.onModelChanged'),
  onConfigOptionsAvailable: defineEvent('modes.onConfigOptionsAvailable'),
  onSlashCommands: defineEvent('modes.onSlashCommands'),
})

const skills = Object.freeze({
  list: defineRequest('skills.list'),
  get: defineRequest('skills.get'),
  save: defineRequest('skills.save'),
  remove: defineRequest('skills.remove'),
})

const personas = Object.freeze({
  list: defineRequest('personas.list'),
  get: defineRequest('personas.get'),
  save: defineRequest('personas.save'),
  remove: defineRequest('personas.remove'),
})

const triggers = Object.freeze({
  cronList: defineRequest('triggers.cronList'),
  cronShow: defineRequest('triggers.cronShow'),
  cronSave: defineRequest('triggers.cronSave'),
  cronRemove: defineRequest('triggers.cronRemove'),
  cronToggle: defineRequest('triggers.cronToggle'),
  cronRunOnce: defineRequest('triggers.cronRunOnce'),
  cronHistory: defineRequest('triggers.cronHistory'),
  onTriggerResult: defineEvent('triggers.onTriggerResult'),
  onJobExecuted: defineEvent('triggers.onJobExecuted'),
  onJobUpdated: defineEvent('triggers.onJobUpdated'),
})

const feishu = Object.freeze({
  setup: defineRequest('feishu.setup'),
  remove: defineRequest('feishu.remove'),
  status: defineRequest('feishu.status'),
  onStatus: defineEvent('feishu.onStatus'),
})

const seedream = Object.freeze({
  status: defineRequest('seedream.status'),
  onStatus: defineEvent('seedream.onStatus'),
})

const speech = Object.freeze({
  transcribe: defineRequest('speech.transcribe'),
  whisperStatus: defineRequest('speech.whisperStatus'),
  whisperModels: defineRequest('speech.whisperModels'),
  localModelHealNotice: defineRequest('speech.localModelHealNotice'),
  whisperDownloadBinary: defineRequest('speech.whisperDownloadBinary'),
  whisperDownloadModel: defineRequest('speech.whisperDownloadModel'),
  whisperDeleteModel: defineRequest('speech.whisperDeleteModel'),
  whisperStart: defineRequest('speech.whisperStart'),
  whisperStop: defineRequest('speech.whisperStop'),
  qwenAsrStatus: defineRequest('speech.qwenAsrStatus'),
  qwenAsrInstall: defineRequest('speech.qwenAsrInstall'),
  qwenAsrDownloadModel: defineRequest('speech.qwenAsrDownloadModel'),
  qwenAsrDeleteModel: defineRequest('speech.qwenAsrDeleteModel'),
  qwenAsrStart: defineRequest('speech.qwenAsrStart'),
  qwenAsrStop: defineRequest('speech.qwenAsrStop'),
  onWhisperProgress: defineEvent('speech.onWhisperProgress'),
  onWhisperStatus: defineEvent('speech.onWhisperStatus'),
  onWhisperDownloadComplete: defineEvent('speech.onWhisperDownloadComplete'),
  onError: defineEvent('speech.onError'),
  onLocalModelHealed: defineEvent('speech.onLocalModelHealed'),
  onQwenAsrProgress: defineEvent('speech.onQwenAsrProgress'),
  onQwenAsrStatus: defineEvent('speech.onQwenAsrStatus'),
})

const llm = Object.freeze({
  status: defineRequest('llm.status'),
  models: defineRequest('llm.models'),
  downloadModel: defineRequest('llm.downloadModel'),
  deleteModel: defineRequest('llm.deleteModel'),
  start: defineRequest('llm.start'),
  stop: defineRequest('llm.stop'),
  test: defineRequest('llm.test'),
  testAsr: defineRequest('llm.testAsr'),
  onProgress: defineEvent('llm.onProgress'),
  onStatus: defineEvent('llm.onStatus'),
})

const relay = Object.freeze({
  enable: defineRequest('relay.enable'),
  disable: defineRequest('relay.disable'),
  pause: defineRequest('relay.pause'),
  resume: defineRequest('relay.resume'),
  status: defineRequest('relay.status'),
  getLocalIPs: defineRequest('relay.getLocalIPs'),
  getTailscaleStatus: defineRequest('relay.getTailscaleStatus'),
  pairStart: defineRequest('relay.pairStart'),
  deviceRemove: defineRequest('relay.deviceRemove'),
  devicesList: defineRequest('relay.devicesList'),
  onStatus: defineEvent('relay.onStatus'),
  onDevices: defineEvent('relay.onDevices'),
  onDevicePaired: defineEvent('relay.onDevicePaired'),
})

const permissions = Object.freeze({
  respond: defineRequest('permissions.respond'),
  onRequest: defineEvent('permissions.onRequest'),
  onSnapshot: defineEvent('permissions.onSnapshot'),
  onDismissed: defineEvent('permissions.onDismissed'),
})

const workspace = Object.freeze({
  listDir: defineRequest('workspace.listDir'),
  startWatch: defineRequest('workspace.startWatch'),
  stopWatch: defineRequest('workspace.stopWatch'),
  readFile: defineRequest('workspace.readFile'),
  readImageBase64: defineRequest('workspace.readImageBase64'),
  searchFilesByBasename: defineRequest('workspace.searchFilesByBasename'),
  statFile: defineRequest('workspace.statFile'),
  browseDir: defineRequest('workspace.browseDir'),
  importFiles: defineRequest('workspace.importFiles'),
  onFileChange: defineEvent('workspace.onFileChange'),
})

const team = Object.freeze({
  createChannel: defineRequest('team.createChannel'),
  list: defineRequest('team.list'),
  get: defineRequest('team.get'),
  activateChannel: defineRequest('team.activateChannel'),
  history: defineRequest('team.history'),
  archive: defineRequest('team.archive'),
  unarchive: defineRequest('team.unarchive'),
  delete: defineRequest('team.delete'),
  spawnAgent: defineRequest('team.spawnAgent'),
  restoreAgent: defineRequest('team.restoreAgent'),
  closeAgent: defineRequest('team.closeAgent'),
  onCreated: defineEvent('team.onCreated'),
  onSnapshot: defineEvent('team.onSnapshot'),
  onUpdated: defineEvent('team.onUpdated'),
  onMemberAdded: defineEvent('team.onMemberAdded'),
  onMemberRemoved: defineEvent('team.onMemberRemoved'),
  onMessage: defineEvent('team.onMessage'),
  onTaskUpdated: defineEvent('team.onTaskUpdated'),
  onMemberStatus: defineEvent('team.onMemberStatus'),
  onMemberInitState: defineEvent('team.onMemberInitState'),
})

const snapshot = Object.freeze({
  enable: defineRequest('snapshot.enable'),
  getConfig: defineRequest('snapshot.getConfig'),
  updateConfig: defineRequest('snapshot.updateConfig'),
  listFiles: defineRequest('snapshot.listFiles'),
  listVersions: defineRequest('snapshot.listVersions'),
  getContent: defineRequest('snapshot.getContent'),
  restore: defineRequest('snapshot.restore'),
  onSnapshot: defineEvent('snapshot.onSnapshot'),
})

const terminal = Object.freeze({
  create: defineRequest('terminal.create'),
  input: defineRequest('terminal.input'),
  resize: defineRequest('terminal.resize'),
  close: defineRequest('terminal.close'),
  onOutput: defineEvent('terminal.onOutput'),
  onExit: defineEvent('terminal.onExit'),
  onList: defineEvent('terminal.onList'),
})

const marketplace = Object.freeze({
  list: defineRequest('marketplace.list'),
  install: defineRequest('marketplace.install'),
  uninstall: defineRequest('marketplace.uninstall'),
  update: defineRequest('marketplace.update'),
  toggle: defineRequest('marketplace.toggle'),
  refreshRegistry: defineRequest('marketplace.refreshRegistry'),
  onTools: defineEvent('marketplace.onTools'),
  onInstallProgress: defineEvent('marketplace.onInstallProgress'),
})

const usage = Object.freeze({
  onQuotaUpdate: defineEvent('usage.onQuotaUpdate'),
})

const feedback = Object.freeze({
  submit: defineRequest('feedback.submit'),
  previewLogs: defineRequest('feedback.previewLogs'),
})

const telemetry = Object.freeze({
  get: defineRequest('telemetry.get'),
  setEnabled: defineRequest('telemetry.setEnabled'),
  markConsentPrompted: defineRequest('telemetry.markConsentPrompted'),
  resetAnonId: defineRequest('telemetry.resetAnonId'),
  onState: defineEvent('telemetry.onState'),
})

const tabs = Object.freeze({
  report: defineRequest('tabs.report'),
  onTabsUpdated: defineEvent('tabs.onTabsUpdated'),
  onCorrupted: defineEvent('tabs.onCorrupted'),
})

export const rpcChannels = Object.freeze({
  session,
  chat,
  search,
  config,
  mcp,
  modes,
  skills,
  personas,
  triggers,
  feishu,
  seedream,
  speech,
  llm,
  relay,
  permissions,
  workspace,
  team,
  snapshot,
  terminal,
  marketplace,
  usage,
  feedback,
  telemetry,
  tabs,
})

export type RpcChannels = typeof rpcChannels
