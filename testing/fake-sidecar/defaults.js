// Default answers of the test backend: enough of a backend that the pages connect, show an empty
// workspace, create sessions and get streamed agent answers. Everything here can be overridden per
// channel through the control API.
import os from 'node:os';

export const DEFAULT_CONFIG = {
  enabledAgents: ['claude', 'codex'],
  language: 'en-US',
};

export function initialState() {
  return {
    config: structuredClone(DEFAULT_CONFIG),
    sessions: [],
    // session id -> list of ChatMessage
    messages: new Map(),
    createdByClientId: new Map(),
    tabs: new Map(),
    sessionCounter: 0,
    messageCounter: 0,
    recentProjects: [os.homedir()],
  };
}

export const DEFAULT_AGENT = {
  // "{message}" is replaced by the user's text.
  reply: 'Hello from the test backend. You wrote:\n\n> {message}\n\nThis answer is **streamed** in small pieces.',
  thought: '',
  chunkSize: 12,
  intervalMs: 25,
  error: null,
  // Sent as chat.onMessage so the local copy is confirmed by the backend.
  echoUserMessage: true,
};

// Requests that answer with a plain list.
const LIST_CHANNELS = [
  'mcp.list', 'mcp.manifests', 'skills.list', 'personas.list', 'triggers.cronList', 'triggers.cronHistory',
  'marketplace.list', 'relay.devicesList', 'relay.getLocalIPs', 'speech.whisperModels', 'llm.models',
  'snapshot.listFiles', 'snapshot.listVersions', 'team.history',
];

const FIXED = {
  'config.getStatus': { state: 'ready' },
  'feishu.status': { configured: false, enabled: false, appId: '', wsConnected: false, wsError: null },
  'seedream.status': { configured: false, enabled: false, maskedKey: '' },
  'relay.status': { connected: false, enabled: false },
  'relay.getTailscaleStatus': { installed: false, running: false },
  'telemetry.get': { enabled: false, consentPrompted: true, anonId: 'test-anon-id' },
  'speech.localModelHealNotice': null,
  'speech.whisperStatus': {
    serverState: 'stopped', binaryInstalled: false, ffmpegInstalled: false, modelId: null,
    loadedModelId: null, targetModelId: null, runtimeLabel: '', serverError: null,
    selectedModelCompatible: true, configuredModelId: null,
  },
  'speech.qwenAsrStatus': { serverState: 'stopped', installed: false, modelDownloaded: false },
  'llm.status': {
    modelDownloaded: false, binaryInstalled: false, serverState: 'stopped', serverError: null, modelId: null,
    capabilities: { localLlm: { available: false, reason: 'not installed' } },
  },
  'mcp.builtinStatus': {},
  'snapshot.getConfig': { enabled: false },
  'team.list': [],
  'search.messages': { hits: [] },
  'workspace.listDir': { entries: [] },
  'workspace.searchFilesByBasename': { results: [] },
  'feedback.previewLogs': { logs: '' },
};

export function agentStatuses(state) {
  const out = {};
  for (const agent of state.config.enabledAgents ?? []) out[agent] = { state: 'ready', error: null };
  return out;
}

export function newSession(state, params) {
  state.sessionCounter += 1;
  const now = Date.now();
  return {
    sessionId: `sess_${state.sessionCounter}`,
    cwd: typeof params.cwd === 'string' ? params.cwd : '',
    agentType: params.agentType || state.config.enabledAgents?.[0] || 'claude',
    ...(params.personaId ? { personaId: params.personaId } : {}),
    title: 'New chat',
    initState: 'ready',
    createdAt: new Date(now).toISOString(),
    updatedAt: new Date(now).toISOString(),
  };
}

// Answers of the channels no area module takes. Each handler returns the result or throws an Error
// whose message becomes the response's error text.
export function fallbackAnswer(channel) {
  if (Object.hasOwn(FIXED, channel)) return structuredClone(FIXED[channel]);
  if (LIST_CHANNELS.includes(channel)) return [];
  if (REQUEST_CHANNELS.has(channel)) return null;
  throw new Error(`Unknown channel: ${channel}`);
}

// Every request channel the pages may call.
export const REQUEST_CHANNELS = new Set(Object.entries({
  session: 'create switch delete list history reload continueFromLostContext recentProjects rename setPersona close',
  chat: 'send cancel forceStop getToolContent',
  search: 'messages',
  config: 'get set setBatch setDefaultConfigOption getStatus getAgentStatuses restartAgent loginAgent loginAgentFallback cancelLogin getOpenCodeAuthState sendOpenCodeAuthCode testOpenCodeProvider',
  mcp: 'list add update remove toggle import manifests setup builtinStatus',
  modes: 'setMode setModel setConfigOption',
  skills: 'list get save remove',
  personas: 'list get save remove',
  triggers: 'cronList cronShow cronSave cronRemove cronToggle cronRunOnce cronHistory',
  feishu: 'setup remove status',
  seedream: 'status',
  speech: 'transcribe whisperStatus whisperModels localModelHealNotice whisperDownloadBinary whisperDownloadModel whisperDeleteModel whisperStart whisperStop qwenAsrStatus qwenAsrInstall qwenAsrDownloadModel qwenAsrDeleteModel qwenAsrStart qwenAsrStop',
  llm: 'status models downloadModel deleteModel start stop test testAsr',
  relay: 'enable disable pause resume status getLocalIPs getTailscaleStatus pairStart deviceRemove devicesList',
  permissions: 'respond',
  workspace: 'listDir startWatch stopWatch readFile readImageBase64 searchFilesByBasename statFile browseDir importFiles',
  team: 'createChannel list get activateChannel history archive unarchive delete spawnAgent restoreAgent closeAgent',
  snapshot: 'enable getConfig updateConfig listFiles listVersions getContent restore',
  terminal: 'create input resize close',
  marketplace: 'list install uninstall update toggle refreshRegistry',
  feedback: 'submit previewLogs',
  telemetry: 'get setEnabled markConsentPrompted resetAnonId',
  tabs: 'report',
}).flatMap(([group, methods]) => methods.split(' ').map((m) => `${group}.${m}`)));
