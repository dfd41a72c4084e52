import { describe, expect, test, vi } from 'vitest'
import { clientSocket, startBackend } from '../../../../../testing/fake-remote/index.js'
import { Bridge } from '../bridge'
import { checkEvent, checkResult, resultShapes, type ResultChannel } from './index'
import { check, list, nullList, oneOf, optText, payload, record, text } from './shape'
import * as v from 'valibot'
import { WAIT_LIMIT_MS } from '../../../testing/waitLimit'

const item = record({ id: v.string(), name: optText(), state: oneOf(['ready', 'error'], 'error') })
const shape = payload({ title: text('untitled'), note: optText(), items: list(item), options: nullList(item) })

describe('fallback rules', () => {
  test.each([
    ['text that is not text gets its fallback', { title: 42 }, { title: 'untitled', items: [] }, ['title']],
    ['a missing text gets its fallback, unlogged', {}, { title: 'untitled', items: [] }, []],
    ['an optional text that is not text is left out', { title: 't', note: { a: 1 } }, { title: 't', items: [] }, ['note']],
    ['a list that is not a list is empty', { title: 't', items: 'x' }, { title: 't', items: [] }, ['items']],
    [
      'an entry without its key is left out',
      { title: 't', items: [{ id: 'a' }, { name: 'b' }, 7] },
      { title: 't', items: [{ id: 'a', state: 'error' }] },
      ['items.1.id', 'items.2'],
    ],
    [
      'an unknown value of a known set maps to the fallback',
      { title: 't', items: [{ id: 'a', state: 'gone' }] },
      { title: 't', items: [{ id: 'a', state: 'error' }] },
      ['items.0.state'],
    ],
    ['a known value stays', { title: 't', items: [{ id: 'a', state: 'ready' }] }, { title: 't', items: [{ id: 'a', state: 'ready' }] }, []],
    ['fields nobody declared pass through as they came', { title: 't', extra: { deep: [1] } }, { title: 't', items: [], extra: { deep: [1] } }, []],
    ['null in a nullable list stays null', { title: 't', options: null }, { title: 't', items: [], options: null }, []],
    ['a nullable list of a wrong kind is left out', { title: 't', options: 5 }, { title: 't', items: [] }, ['options']],
    ['data that is not a record is an empty one', 'boom', { title: 'untitled', items: [] }, ['(root)']],
    ['a list is no record, at the top or as an entry', ['t'], { title: 'untitled', items: [] }, ['(root)']],
    [
      'a list as a list entry that should be a record is left out',
      { title: 't', items: [['a'], { id: 'b' }] },
      { title: 't', items: [{ id: 'b', state: 'error' }] },
      ['items.0'],
    ],
  ])('%s', (_name, input, expected, paths) => {
    const { value, misfits } = check(shape, input)
    expect(value).toEqual(expected)
    expect(misfits.map((m) => m.split(':')[0])).toEqual(paths)
  })

  test('a check leaves the value it was given as it was', () => {
    const input = { title: 42, items: [{ id: 'a', note: undefined }] }
    const copy = structuredClone(input)
    check(shape, input)
    expect(input).toEqual(copy)
  })
})

describe('the declared channels', () => {
  test.each([
    [
      'an option label of a wrong kind',
      'modes.onConfigOptionsAvailable',
      { sessionId: 's', configOptions: [{ id: 'o', type: 'select', label: 42, options: [{ value: 1, label: { a: 1 } }, { value: { x: 1 } }] }] },
      { sessionId: 's', configOptions: [{ id: 'o', type: 'select', options: [{ value: '1', label: '1' }] }] },
    ],
    [
      'a mode name that is a record',
      'modes.onModesAvailable',
      { sessionId: 's', modes: { availableModes: [{ id: 'plan', name: { en: 'Plan' } }] } },
      { sessionId: 's', modes: { availableModes: [{ id: 'plan' }] } },
    ],
    [
      'a command description that is a record',
      'modes.onSlashCommands',
      { sessionId: 's', commands: [{ name: 'help', description: { a: 1 } }, { name: 3 }] },
      { sessionId: 's', commands: [{ name: 'help' }] },
    ],
    [
      'an init error that is a record',
      'session.onListUpdated',
      { sessions: [{ sessionId: 's', initState: 'failed', initError: { code: 7 } }] },
      { sessions: [{ sessionId: 's', initState: 'failed' }] },
    ],
    ['an installing message that is a record', 'config.onInstalling', { agent: 'claude', message: { a: 1 } }, { agent: 'claude' }],
    [
      'a list of texts leaves out what is not text; other settings pass through',
      'config.onConfig',
      { enabledAgents: ['claude', 3], language: 'en-US' },
      { enabledAgents: ['claude'], language: 'en-US' },
    ],
    [
      'a message to the user names no addressee',
      'team.onMessage',
      { channelId: 'c', message: { messageId: 'm', fromSessionId: 's', toSessionId: null, fromName: 'Ada', toName: null, content: 'done' } },
      { channelId: 'c', message: { messageId: 'm', fromSessionId: 's', toSessionId: null, fromName: 'Ada', toName: null, content: 'done' } },
    ],
    [
      'crash reporting not decided yet, no id made yet',
      'telemetry.onState',
      { available: true, consentPrompted: true, crashReports: null, anonId: null },
      { available: true, consentPrompted: true, crashReports: null, anonId: null },
    ],
    ['a delta of an unknown kind', 'chat.onDelta', { sessionId: 's', delta: { op: 'dance', messageId: 'm' } }, { sessionId: 's' }],
    [
      'a message block of an unknown kind',
      'chat.onMessage',
      { sessionId: 's', message: { id: 'm', role: 'robot', content: [{ type: 'video' }, { type: 'text', text: 5 }] } },
      { sessionId: 's', message: { id: 'm', role: 'assistant', content: [{ type: 'text', text: '' }], timestamp: 0, isStreaming: false } },
    ],
  ])('%s', (_name, channel, data, expected) => {
    expect(checkEvent(channel, data).value).toEqual(expected)
  })

  test('a result of the connect sequence is checked too', () => {
    expect(checkResult('config.getAgentStatuses', { claude: { state: 'ready' }, codex: 5 }).value).toEqual({ claude: { state: 'ready' } })
    expect(checkResult('mcp.list', { a: 1 }).value).toEqual([])
  })

  test.each([
    ['a new session as its id', 'session.create', 's2', 's2'],
    ['a new session in a record, its id of a wrong kind', 'session.create', { sessionId: { a: 1 }, cwd: '/p' }, { cwd: '/p' }],
    ['recent projects that are not all text', 'session.recentProjects', ['/a', 3, null], ['/a']],
    ['search hits without their session', 'search.messages', { hits: [{ sessionId: 's', title: 7 }, { title: 'x' }] }, { hits: [{ sessionId: 's' }] }],
    [
      'channels as a list, a name of a wrong kind',
      'team.list',
      [{ channelId: 'c', name: 5, status: 'archived' }, 'x'],
      [{ channelId: 'c', name: '', status: 'archived' }],
    ],
    ['channels in a record', 'team.list', { channels: [{ channelId: 'c', name: 'Team' }] }, { channels: [{ channelId: 'c', name: 'Team' }] }],
    ['channels of a wrong kind', 'team.list', 42, []],
    [
      'a new channel whose lead is not a record',
      'team.createChannel',
      { lead: 'x', channel: { channelId: 'c', name: 'T' } },
      { channel: { channelId: 'c', name: 'T' } },
    ],
    [
      'a listing with an entry lacking its path and a flag of a wrong kind',
      'workspace.listDir',
      { entries: [{ name: 'a', relativePath: 'a', path: '/w/a', isDirectory: 'yes' }, { name: 'b' }], truncated: 1 },
      { entries: [{ name: 'a', relativePath: 'a', path: '/w/a', isDirectory: false }] },
    ],
    ['a read whose content is not text has none', 'workspace.readFile', { content: { a: 1 }, language: 'ts' }, { language: 'ts' }],
    ['an image read whose data is a list', 'workspace.readImageBase64', { dataUri: [1], resolvedPath: '/w/a.png' }, { resolvedPath: '/w/a.png' }],
    ['a file time is kept as it came', 'workspace.statFile', { mtime: '2026-01-01' }, { mtime: '2026-01-01' }],
    [
      'search matches that are not records',
      'workspace.searchFilesByBasename',
      { status: 3, matches: [null, { absolutePath: '/w/a', name: 'a' }] },
      { status: '', matches: [{ absolutePath: '/w/a', name: 'a' }] },
    ],
    ['import conflicts that are not text', 'workspace.importFiles', { conflicts: ['a.txt', { n: 1 }] }, { conflicts: ['a.txt'] }],
    ['an import answer that is null', 'workspace.importFiles', null, { conflicts: [] }],
    ['a server state the pages do not know', 'llm.status', { serverState: 'melting', serverError: null, modelId: 3 }, { serverError: null }],
    ['models without an id', 'llm.models', [{ id: 'm', name: 1 }, { name: 'x' }], [{ id: 'm' }]],
    ['a whisper status with nulls where nothing is set', 'speech.whisperStatus', { modelId: null, binaryInstalled: 'no' }, { modelId: null }],
    ['a telemetry state with a flag of a wrong kind', 'telemetry.get', { available: 'yes', anonId: 'x' }, { anonId: 'x' }],
    ['a telemetry answer that is not a record says nothing', 'telemetry.setEnabled', null, undefined],
    [
      'a reload whose history is not a list and whose answer in progress lacks its id',
      'session.reload',
      { history: 'x', inflight: { message: { role: 'assistant' } } },
      { history: [], inflight: {} },
    ],
    ['tool content that is not a list is none', 'chat.getToolContent', { content: 'out' }, {}],
    [
      'a sign-in state with flags of a wrong kind',
      'config.getOpenCodeAuthState',
      { hasOAuth: 'yes', isLoginInProgress: true },
      { hasOAuth: false, hasAnyProviderKey: false, isLoginInProgress: true },
    ],
    ['a sign-in answer that is not a record says nothing', 'config.getOpenCodeAuthState', [true], undefined],
    ['a provider test answer that is null fails', 'config.testOpenCodeProvider', null, { ok: false }],
    ['a provider test with a status that is text', 'config.testOpenCodeProvider', { ok: 'true', status: '401' }, { ok: false }],
    ['a model test whose text is a record', 'llm.test', { text: { a: 1 }, durationMs: 'fast' }, { text: '', durationMs: 0 }],
    ['a post-processing test with an error that is a record', 'llm.testAsr', { output: 5, error: { code: 1 } }, { output: '', durationMs: 0 }],
    ['a transcript that is a list, sent in a mode the pages do not know', 'speech.transcribe', { text: ['a'], sendMode: 'shout' }, { text: '' }],
    ['a heal notice of a wrong kind is none', 'speech.localModelHealNotice', 42, null],
    ['no heal notice stays none', 'speech.localModelHealNotice', null, null],
    ['addresses that are not text', 'relay.getLocalIPs', ['10.0.0.2', 7], ['10.0.0.2']],
    ['a device without its id', 'relay.devicesList', [{ name: 'x' }, { phoneId: 'p' }], [{ phoneId: 'p' }]],
    [
      'an invitation whose device id is a number',
      'relay.pairStart',
      { routeType: 'lan', endpoint: 'ws://h/remote', deviceId: 5, pairingToken: 't', contentPubKey: 'k' },
      { routeType: 'lan', endpoint: 'ws://h/remote', deviceId: '', pairingToken: 't', contentPubKey: 'k' },
    ],
    ['an invitation that is text is none', 'relay.pairStart', 'kova-pair://x', null],
  ])('a result: %s', (_name, channel, result, expected) => {
    expect(checkResult(channel, result).value).toEqual(expected)
  })
})

describe('the Bridge edge', () => {
  test('handlers get the checked data; a channel that does not fit is logged once, with its paths', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const bridge = new Bridge()
    const got: unknown[] = []
    bridge.on({ channel: 'config.onInstalling' }, (d) => got.push(d))
    bridge.handleIncoming({ kind: 'event', channel: 'config.onInstalling', data: { agent: 'claude', message: { a: 1 } } })
    bridge.handleIncoming({ kind: 'event', channel: 'config.onInstalling', data: { agent: 7 } })
    expect(got).toEqual([{ agent: 'claude' }, {}])
    expect(warn).toHaveBeenCalledTimes(1)
    expect(String(warn.mock.calls[0][0])).toContain('config.onInstalling')
    expect(String(warn.mock.calls[0][0])).toContain('message: expected string, got object')
    warn.mockRestore()
  })

  test('a result is checked by the channel it was asked on', async () => {
    const bridge = new Bridge()
    const sent: string[] = []
    bridge.attach((t) => sent.push(t))
    const answer = bridge.invoke({ channel: 'skills.list' })
    const { id } = JSON.parse(sent[0]) as { id: string }
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    bridge.handleIncoming({ kind: 'response', id, result: [{ dirName: 'a' }, 'b'] })
    await expect(answer).resolves.toEqual([{ dirName: 'a' }])
    vi.restoreAllMocks()
  })
})

// A fair answer of each result channel the pages read.
const job = { id: 'j', name: 'Nightly', schedule: '0 3 * * *', enabled: true }
const skill = { dirName: 'writer', name: 'Writer', description: 'writes' }
const persona = { id: 'p1', name: 'Reviewer', enabledSkills: ['writer'] }
const tool = { id: 't', name: 'Tool', tags: ['a'], installed: { status: 'installed', enabled: true } }
const message = { id: 'h1', role: 'user', content: [{ type: 'text', text: 'hi' }], timestamp: 1, isStreaming: false }
const model = { id: 'm', name: 'Model', sizeBytes: 10, downloaded: true }
const telemetry = { available: true, consentPrompted: true, crashReports: false, anonId: 'a' }
// Before the user has answered: reporting undecided, no id yet.
const undecided = { available: true, consentPrompted: false, crashReports: null, anonId: null }
const RESULT_SAMPLES: Record<keyof typeof resultShapes, unknown> = {
  'mcp.list': [{ name: 'files', enabled: true, args: ['-v'], validationIssues: [{ kind: 'missing_env' }] }],
  'mcp.manifests': [{ name: 'files', label: 'Files', configSchema: [{ key: 'root', required: true }] }],
  'skills.list': [skill],
  'personas.list': [persona],
  'triggers.cronList': [job],
  'triggers.cronSave': [job],
  'triggers.cronRemove': [job],
  'triggers.cronToggle': [job],
  'triggers.cronRunOnce': { success: false, error: 'boom' },
  'triggers.cronHistory': [{ id: 'r1', startedAt: '2026-01-01T00:00:00Z', status: 'success' }],
  'skills.save': [skill],
  'skills.remove': [skill],
  'skills.get': { name: 'writer', content: '# Writer' },
  'personas.save': [persona],
  'personas.remove': [persona],
  'personas.get': { id: 'p1', content: 'You review.' },
  'marketplace.list': [tool],
  'marketplace.refreshRegistry': [tool],
  'feishu.status': { configured: true, enabled: true, appId: 'cli_1', wsConnected: false, wsError: null },
  'seedream.status': { configured: true, enabled: true, maskedKey: 'sk-***' },
  'config.getStatus': { state: 'ready' },
  'config.getAgentStatuses': { claude: { state: 'ready', error: null }, codex: { state: 'error', error: 'not installed' } },
  'session.history': { messages: [message], hasMore: false },
  'session.create': { sessionId: 's2' },
  'session.recentProjects': ['/a', '/b'],
  'search.messages': { hits: [{ sessionId: 's', title: 'T', snippet: 'x', hitCount: 2 }] },
  'team.history': {
    messages: [
      { messageId: 'm', fromSessionId: 's', content: 'hi' },
      { messageId: 'n', fromSessionId: 's', toSessionId: null, toName: null, content: 'done' },
    ],
    hasMore: false,
  },
  'team.list': [{ channelId: 'c', name: 'Team', status: 'archived' }],
  'team.createChannel': { channel: { channelId: 'c', name: 'Team' }, lead: { sessionId: 's' } },
  'workspace.listDir': { entries: [{ name: 'a', relativePath: 'a', path: '/w/a', isDirectory: true }], truncated: false },
  'workspace.readFile': { content: 'x', language: 'ts', resolvedPath: '/w/a.ts', relativePath: 'a.ts' },
  'workspace.readImageBase64': { dataUri: 'data:image/png;base64,AA', resolvedPath: '/w/a.png' },
  'workspace.statFile': { mtime: 1 },
  'workspace.searchFilesByBasename': { status: 'complete', matches: [{ absolutePath: '/w/a', name: 'a', relativePath: 'a' }], truncated: false },
  'workspace.importFiles': { conflicts: ['a.txt'] },
  'snapshot.getConfig': { enabled: true },
  'snapshot.listFiles': [{ filePath: '/w/a', relativePath: 'a', isDeleted: false, snapshotCount: 2, latestSnapshotAt: 5 }],
  'snapshot.listVersions': [{ id: 'v1', createdAt: 5, size: 3 }],
  'snapshot.getContent': { content: 'old' },
  'speech.whisperStatus': { serverState: 'ready', binaryInstalled: true, modelId: 'base', serverError: null },
  'speech.whisperModels': [model],
  'speech.qwenAsrStatus': { serverState: 'stopped', models: [model] },
  'llm.status': { serverState: 'ready', modelId: 'm', capabilities: { localLlm: { available: true } } },
  'llm.models': [model],
  'relay.status': { connected: true, paused: false, relayUrl: 'wss://r', deviceId: 'd' },
  'relay.getTailscaleStatus': { available: true, hostname: 'box' },
  'mcp.builtinStatus': { configured: true, displayValues: { appId: 'cli_1', port: 8 }, liveStatus: { wsConnected: false, wsError: null } },
  'feedback.previewLogs': { logs: 'line', bytes: 4 },
  'feedback.submit': { success: true, reportId: 'FB-1' },
  'terminal.create': { terminalId: 't1', cwd: '/w', title: 'bash' },
  'telemetry.get': undecided,
  'telemetry.setEnabled': telemetry,
  'telemetry.markConsentPrompted': telemetry,
  'telemetry.resetAnonId': telemetry,
  'session.reload': { history: [message], hasMore: false, inflight: { message: { ...message, id: 'h2', role: 'assistant', isStreaming: true } } },
  'session.continueFromLostContext': null,
  'chat.getToolContent': { content: [{ type: 'content', content: { type: 'text', text: 'out' } }] },
  'config.getOpenCodeAuthState': { hasOAuth: true, hasAnyProviderKey: false, isLoginInProgress: false },
  'config.testOpenCodeProvider': { ok: false, message: 'invalid_key', status: 401 },
  'llm.test': { text: 'Hello', rawText: '<think></think>Hello', durationMs: 12 },
  'llm.testAsr': { input: 'um hello', output: 'Hello.', rawOutput: 'Hello.', durationMs: 30, error: 'slow' },
  'speech.transcribe': { text: 'hello', sendMode: 'direct' },
  'speech.localModelHealNotice': { oldModelId: 'large', newModelId: 'base' },
  'relay.getLocalIPs': ['127.0.0.1', '::1'],
  'relay.devicesList': [{ phoneId: 'ph', name: 'Phone', routeType: 'relay', endpoint: 'wss://r', pairedAt: '2026-01-01' }],
  'relay.pairStart': { routeType: 'relay', endpoint: 'wss://r', relay: 'wss://r', deviceId: 'd', pairingToken: 'pair-1', contentPubKey: 'k' },
}

const WRONG: unknown[] = [42, { a: 1 }, [1, 'x'], null, 'x'.repeat(30_000)]

// The sample with each place in turn (itself, each field, each entry, down) holding each wrong value.
function broken(sample: unknown, at: (string | number)[] = []): { path: string; value: unknown }[] {
  const put = (value: unknown, path: (string | number)[], wrong: unknown): unknown => {
    if (path.length === 0) return wrong
    const copy = (Array.isArray(value) ? [...value] : { ...(value as object) }) as Record<string | number, unknown>
    copy[path[0]] = put((value as Record<string | number, unknown>)[path[0]], path.slice(1), wrong)
    return copy
  }
  const places: (string | number)[][] = []
  const walk = (value: unknown, path: (string | number)[]) => {
    places.push(path)
    if (Array.isArray(value)) value.forEach((x, i) => walk(x, [...path, i]))
    else if (value && typeof value === 'object') for (const [k, x] of Object.entries(value)) walk(x, [...path, k])
  }
  walk(sample, at)
  return places.flatMap((path) => WRONG.map((wrong) => ({ path: path.join('.') || '(all)', value: put(sample, path, wrong) })))
}

describe('every result channel, every field of the wrong kind', () => {
  test.each(Object.entries(RESULT_SAMPLES))('%s: a fair answer fits as it is, and what a broken one becomes fits its shape', (channel, sample) => {
    const fair = checkResult(channel, sample)
    expect(fair.misfits).toEqual([])
    expect(fair.value).toEqual(sample)
    for (const c of broken(sample)) {
      const { value } = checkResult(channel, c.value)
      // What the pages get fits the declared shape without a single replacement.
      expect({ path: c.path, misfits: checkResult(channel, value).misfits }).toEqual({ path: c.path, misfits: [] })
    }
  })
})

// The repo's test backend keeps the backend's contract: what it answers and pushes by default fits.
describe("the test backend's own answers", () => {
  test('what it answers on every result channel, for a session of its own, and every event it pushes meanwhile fits its shape', async () => {
    const backend = await startBackend({ port: 0, quiet: true })
    // ws speaks the browser's socket interface.
    const ws = clientSocket(backend.url) as WebSocket
    type Frame = { kind: string; id: string; channel: string; data?: unknown; result?: unknown }
    const responses = new Map<string, Frame>()
    const events: Frame[] = []
    ws.addEventListener('message', (e) => {
      const frame = JSON.parse(String(e.data)) as Frame
      if (frame.kind === 'response') responses.set(frame.id, frame)
      else if (frame.kind === 'event') events.push(frame)
    })
    let next = 0
    const ask = async (channel: string, params: unknown) => {
      const id = `q${++next}`
      ws.send(JSON.stringify({ kind: 'request', id, channel, params }))
      await vi.waitFor(() => expect(responses.has(id)).toBe(true), { timeout: WAIT_LIMIT_MS, interval: 5 })
      return responses.get(id)!
    }
    try {
      await new Promise((resolve) => ws.addEventListener('open', resolve, { once: true }))
      const created = await ask('session.create', {})
      const sessionId = (created.result as { sessionId: string }).sessionId
      const misfits: string[] = []
      const answered: string[] = []
      for (const channel of Object.keys(resultShapes) as ResultChannel[]) {
        const response = await ask(channel, { sessionId })
        if (!('result' in response)) continue
        answered.push(channel)
        misfits.push(...checkResult(channel, response.result).misfits.map((m) => `${channel} ${m}`))
      }
      for (const e of events) misfits.push(...checkEvent(e.channel, e.data).misfits.map((m) => `${e.channel} ${m}`))
      expect(misfits).toEqual([])
      // What the connect sequence and the privacy tab ask for is among the answers checked.
      expect(answered).toEqual(expect.arrayContaining(['feishu.status', 'config.getAgentStatuses', 'telemetry.get', 'session.history']))
      expect(events.map((e) => e.channel)).toEqual(expect.arrayContaining(['config.onConfig', 'config.onStatus', 'session.onListUpdated']))
    } finally {
      ws.close()
      await backend.close()
    }
  })
})
