// One well-formed sample of every event's data and of every result the connect sequence reads,
// for the session "s1" in the folder CWD. The edge tests break them field by field.
export const CWD = '/tmp/kova-edge-w';
const sid = 's1';

const message = {
  id: 'm1', role: 'assistant', timestamp: 1700000000000, isStreaming: false,
  content: [
    { type: 'text', text: 'Hello **there**' },
    { type: 'tool_use', id: 't1', name: 'Read', status: 'completed', kind: 'read', rawInput: '{"path":"a.txt"}', inputComplete: true,
      content: [{ type: 'content', content: { type: 'text', text: 'file text' } }], locations: [{ path: '/tmp/a.txt', line: 3 }] },
    { type: 'plan', items: [{ content: 'step one', status: 'pending' }] },
  ],
};
const configOptions = [
  { id: 'mode', label: 'Approval preset', type: 'select', category: 'mode', value: 'ask', options: [{ value: 'ask', label: 'Ask' }, { value: 'auto', label: 'Auto' }] },
  { id: 'model', label: 'Model', type: 'select', category: 'model', value: 'big', options: [{ value: 'big', label: 'Big' }, { value: 'small', label: 'Small' }] },
  { id: 'think', label: 'Thinking', type: 'toggle', value: true },
];
const modes = { currentModeId: 'plan', availableModes: [{ id: 'plan', name: 'Plan', description: 'Plans first' }, { id: 'code', name: 'Code' }] };
const models = { currentModelId: 'big', availableModels: [{ id: 'big', name: 'Big model' }, { id: 'small', name: 'Small model' }] };
export const session = {
  sessionId: sid, cwd: CWD, agentType: 'claude', title: 'Edge session', updatedAt: 1700000000000,
  modes, models, configOptions, initState: 'failed', initError: 'could not start', lastUsage: { used: 10, size: 100 },
};
const member = { slotId: 'slot1', sessionId: 's2', agentType: 'codex', agentName: 'Coder', role: 'member' };
const task = { taskId: 'task1', subject: 'Write it', description: 'all of it', status: 'pending', ownerName: 'Coder', blockedBy: [] };
const channelMessage = { messageId: 'cm1', fromSessionId: null, toSessionId: 's2', fromName: 'You', toName: 'Coder', content: 'hi @Coder', createdAt: 1700000000000 };
const permission = {
  requestId: 'r1', sessionId: sid, toolCall: { toolCallId: 't1', title: 'Read a.txt', kind: 'read', content: 'read it' },
  options: [{ optionId: 'allow', name: 'Allow', kind: 'allow_once' }, { optionId: 'deny', name: 'Deny', kind: 'reject_once' }],
};
const mcpServer = { name: 'files', transport: 'stdio', enabled: true, command: 'mcp-files', args: ['--root', '/'], validationIssues: [{ kind: 'missing_env', field: 'TOKEN', value: '' }] };
const cronJob = { id: 'job1', name: 'Nightly', schedule: '0 3 * * *', enabled: true, message: 'run', cwd: CWD, runCount: 0 };
const tool = { id: 'tool1', name: 'Tool', description: 'does things', version: '1.0.0', tags: ['a'], installed: { status: 'installed', version: '1.0.0', enabled: true } };
const device = { phoneId: 'p1', name: 'Phone', routeType: 'relay', pairedAt: '2026-01-01T00:00:00Z' };
const progress = { modelId: 'base', stage: 'download', percent: 40, downloaded: 40, total: 100 };

// channel -> samples of its data (several where the data has kinds, as the deltas do)
export const EVENT_PAYLOADS = {
  'session.onCreated': [{ sessionId: sid }],
  'session.onDeleted': [{ sessionId: 'gone' }],
  'session.onListUpdated': [{ sessions: [session] }],
  'chat.onMessage': [{ sessionId: sid, message }],
  'chat.onDelta': [
    { sessionId: sid, delta: { op: 'start_message', messageId: 'm2', timestamp: 1700000000001 } },
    { sessionId: sid, delta: { op: 'append_text', messageId: 'm2', text: 'more' } },
    { sessionId: sid, delta: { op: 'append_thought', messageId: 'm2', text: 'hmm' } },
    { sessionId: sid, delta: { op: 'add_tool_call', messageId: 'm2', toolCallId: 't2', name: 'Edit', kind: 'edit', status: 'pending', rawInput: '{}', content: [], locations: [{ path: '/tmp/b.txt' }] } },
    { sessionId: sid, delta: { op: 'update_tool_call', messageId: 'm2', toolCallId: 't2', status: 'completed', title: 'Edit b', content: [{ type: 'diff', path: '/tmp/b.txt', oldText: 'a', newText: 'b' }] } },
    { sessionId: sid, delta: { op: 'set_plan', messageId: 'm2', items: [{ content: 'do it', status: 'in_progress' }] } },
    { sessionId: sid, delta: { op: 'keyframe', messageId: 'm2', message: { ...message, id: 'm2' } } },
    { sessionId: sid, delta: { op: 'complete', messageId: 'm2', error: 'failed', errorDetail: 'detail', hasMore: false } },
  ],
  'chat.onMessageComplete': [{ sessionId: sid, messageId: 'm1' }],
  'chat.onSessionEvent': [{ sessionId: sid, event: { kind: 'x' } }],
  'chat.onInflightState': [{ inflight: [{ sessionId: sid, message: { ...message, id: 'm3', isStreaming: true } }] }],
  'chat.onSessionState': [{ sessionId: sid, state: 'idle' }],
  'chat.onUsageUpdate': [{ sessionId: sid, used: 50, size: 100 }],
  'chat.onTimeoutWarning': [{ sessionId: sid }],
  'config.onStatus': [{ state: 'ready' }, { state: 'ready', agent: 'claude', error: 'none' }],
  'config.onConfig': [{ enabledAgents: ['claude', 'codex'], language: 'en-US', defaultCronCwd: CWD, authMethods: { claude: 'api' } }],
  'config.onError': [{ message: 'it broke', agent: 'codex' }],
  'config.onInstalling': [{ agent: 'claude', message: 'Installing claude' }],
  'config.onAgentReady': [{ sessionId: sid }],
  'config.onLoginRequired': [{ agent: 'qoder', message: 'log in', authContext: { hasPat: false, hasCredsFile: true, attemptedAuthInjection: false } }],
  'config.onLoginStarted': [{ agent: 'claude' }],
  'config.onLoginSuccess': [{ agent: 'claude' }],
  'config.onLoginFailed': [{ agent: 'claude', error: 'denied' }],
  'config.onLoginCancelled': [{ agent: 'qoder' }],
  'config.onOpenCodeLoginPrompt': [{ url: 'http://127.0.0.1:1/login' }],
  'config.onOpenCodeNeedsAuth': [{ reason: 'expired' }],
  'config.onCorrupted': [{ backupPath: '/tmp/config.bak' }],
  'mcp.onServers': [{ servers: [mcpServer] }],
  'mcp.onError': [{ message: 'mcp failed' }],
  'mcp.onProgress': [{ name: 'files', message: 'starting' }],
  'modes.onModesAvailable': [{ sessionId: sid, modes }],
  'modes.onModeChanged': [{ sessionId: sid, modeId: 'code' }],
  'modes.onModelsAvailable': [{ sessionId: sid, models }],
  'modes.onModelChanged': [{ sessionId: sid, modelId: 'small' }],
  'modes.onConfigOptionsAvailable': [{ sessionId: sid, configOptions }],
  'modes.onSlashCommands': [{ sessionId: sid, commands: [{ name: 'help', description: 'Shows help', hint: 'topic' }, { name: 'clear' }] }],
  'triggers.onTriggerResult': [{ jobId: 'job1', result: 'ok' }],
  'triggers.onJobExecuted': [{ jobId: 'job1' }],
  'triggers.onJobUpdated': [{ jobs: [cronJob] }],
  'feishu.onStatus': [{ configured: true, enabled: true, appId: 'cli_1', wsConnected: false, wsError: 'offline' }],
  'seedream.onStatus': [{ configured: true, enabled: false, maskedKey: 'sk-***' }],
  'speech.onWhisperProgress': [progress],
  'speech.onWhisperStatus': [{ serverState: 'ready', binaryInstalled: true, ffmpegInstalled: true, modelId: 'base', loadedModelId: 'base', runtimeLabel: 'CPU', selectedModelCompatible: true }],
  'speech.onWhisperDownloadComplete': [{ modelId: 'base' }],
  'speech.onError': [{ message: 'speech failed' }],
  'speech.onLocalModelHealed': [{ oldModelId: 'old', newModelId: 'new' }],
  'speech.onQwenAsrProgress': [progress],
  'speech.onQwenAsrStatus': [{ runtimeInstalled: true, platformSupported: true, serverState: 'stopped', models: [{ id: 'q1', name: 'Qwen', sizeBytes: 10, downloaded: false }] }],
  'llm.onProgress': [progress],
  'llm.onStatus': [{ serverState: 'stopped', modelId: 'm', capabilities: { localLlm: { available: false, reason: 'not installed' } } }],
  'relay.onStatus': [{ connected: true, paused: false, relayUrl: 'wss://127.0.0.1:1', deviceId: 'd1' }],
  'relay.onDevices': [{ devices: [device] }],
  'relay.onDevicePaired': [device],
  'permissions.onRequest': [permission],
  'permissions.onSnapshot': [{ requests: [permission] }],
  'permissions.onDismissed': [{ requestId: 'r1' }],
  'workspace.onFileChange': [{ cwd: CWD, path: `${CWD}/a.txt`, type: 'change' }],
  'team.onCreated': [{ channelId: 'c1' }],
  'team.onSnapshot': [{
    channelId: 'c1', channel: { channelId: 'c1', name: 'Team', workspace: CWD, maxAgents: 4 },
    members: [member], closedMembers: [], tasks: [task], memberStatuses: { s2: 'working' },
    memberInitStates: { s2: { state: 'failed', error: 'no', errorReason: 'lost_context' } },
  }],
  'team.onUpdated': [{ channelId: 'c1', name: 'Team 2' }],
  'team.onMemberAdded': [{ channelId: 'c1', member }],
  'team.onMemberRemoved': [{ channelId: 'c1', slotId: 'slot9' }],
  'team.onMessage': [{ channelId: 'c1', message: channelMessage }],
  'team.onTaskUpdated': [{ channelId: 'c1', task }],
  'team.onMemberStatus': [{ channelId: 'c1', sessionId: 's2', status: 'idle' }],
  'team.onMemberInitState': [{ sessionId: 's2', init: { state: 'failed', error: 'no' } }],
  'snapshot.onSnapshot': [{ cwd: CWD, filePath: `${CWD}/a.txt`, snapshot: { id: 'v1', timestamp: 1700000000000 } }],
  'terminal.onOutput': [{ terminalId: 'term1', data: 'hello\r\n' }],
  'terminal.onExit': [{ terminalId: 'term1', exitCode: 0 }],
  'terminal.onList': [{ terminals: [{ terminalId: 'term1', cwd: CWD, title: 'bash' }] }],
  'marketplace.onTools': [{ tools: [tool] }],
  'marketplace.onInstallProgress': [{ toolId: 'tool1', message: 'downloading' }],
  'usage.onQuotaUpdate': [{ backendId: 'local', snapshot: { five_hour: { used: 1, limit: 2 } } }],
  'telemetry.onState': [{ enabled: true, consentPrompted: true, anonId: 'anon' }],
  'tabs.onTabsUpdated': [{ cwd: CWD, tabs: [{ sessionId: sid, status: 'ready' }] }],
  'tabs.onCorrupted': [{ backupPath: '/tmp/tabs.bak', error: 'bad json' }],
};

// The results the connect sequence reads.
// The results the connect sequence reads. Kept small: the events above bring the same records in
// full, and each case here costs a reconnect.
export const CONNECT_RESULTS = {
  'mcp.list': [{ name: 'files', enabled: true, validationIssues: [{ kind: 'missing_env' }] }],
  'skills.list': [{ dirName: 'writer', name: 'Writer', description: 'writes' }],
  'personas.list': [{ id: 'p1', name: 'Reviewer', enabledSkills: ['writer'] }],
  'feishu.status': { configured: true, enabled: true, appId: 'cli_1', wsConnected: true, wsError: null },
  'seedream.status': { configured: true, enabled: true, maskedKey: 'sk-***' },
  'mcp.manifests': [{ name: 'files', label: 'Files', configSchema: [{ key: 'root', required: true }] }],
  'triggers.cronList': [{ id: 'job1', name: 'Nightly', schedule: '0 3 * * *', enabled: true }],
  'config.getAgentStatuses': { claude: { state: 'ready' }, codex: { state: 'error', error: 'not installed' } },
  'config.getStatus': { state: 'ready' },
  'session.history': { messages: [{ id: 'h1', role: 'user', content: [{ type: 'text', text: 'hi' }], isStreaming: false }], hasMore: false },
};

// The answers a settings tab asks for when it opens, by tab.
const model = { id: 'base', name: 'Base', sizeBytes: 10, downloaded: true };
export const TAB_RESULTS = {
  voice: {
    'llm.status': { serverState: 'ready', modelId: 'm', loadedModelId: 'm', serverError: null, capabilities: { localLlm: { available: true } } },
    'speech.whisperStatus': { serverState: 'ready', binaryInstalled: true, modelId: 'base', serverError: null },
    'speech.whisperModels': [model],
    'speech.qwenAsrStatus': { serverState: 'stopped', runtimeInstalled: false, platformSupported: true, models: [model] },
  },
  llm: {
    'llm.status': { serverState: 'ready', modelId: 'base', loadedModelId: 'base', serverError: null, capabilities: { localLlm: { available: true } } },
    'llm.models': [model],
  },
  remote: {
    'relay.devicesList': [{ phoneId: 'ph1', name: 'Phone', routeType: 'relay', endpoint: 'wss://relay.test', pairedAt: '2026-01-01T00:00:00Z' }],
    'relay.status': { connected: true, paused: false, relayUrl: 'wss://relay.test', deviceId: 'dev-1' },
    'relay.getTailscaleStatus': { available: true, hostname: 'box' },
  },
  privacy: { 'telemetry.get': { available: true, consentPrompted: true, crashReports: false, anonId: 'anon-1' } },
};

export const WRONG_VALUES = [
  ['a number', 42],
  ['an object', { a: 1 }],
  ['a list', [1, 'x']],
  ['null', null],
  ['a very long text', 'x'.repeat(30_000)],
];

// Every place in a value: the value itself, each key of a record, each entry of a list, down.
function places(value, path = []) {
  const out = [path];
  if (Array.isArray(value)) value.forEach((v, i) => out.push(...places(v, [...path, i])));
  else if (value && typeof value === 'object') for (const [k, v] of Object.entries(value)) out.push(...places(v, [...path, k]));
  return out;
}

function replaced(value, path, wrong) {
  if (path.length === 0) return wrong;
  const copy = Array.isArray(value) ? [...value] : { ...value };
  copy[path[0]] = replaced(value[path[0]], path.slice(1), wrong);
  return copy;
}

// Each sample with each place in turn holding each wrong value.
export function brokenCases(sample) {
  const out = [];
  for (const path of places(sample)) {
    for (const [kind, wrong] of WRONG_VALUES) out.push({ path: path.join('.') || '(all)', kind, value: replaced(sample, path, wrong) });
  }
  return out;
}
