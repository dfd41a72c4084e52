import { describe, expect, test, vi } from 'vitest'
import { Bridge } from '../bridge'
import { checkEvent, checkResult, resultShapes } from './index'
import { check, list, nullList, oneOf, optText, payload, record, text } from './shape'
import * as v from 'valibot'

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
  'feishu.status': { configured: true, enabled: true, appId: 'cli_1', wsConnected: true },
  'seedream.status': { configured: true, enabled: true, maskedKey: 'sk-***' },
  'config.getStatus': { state: 'ready' },
  'config.getAgentStatuses': { claude: { state: 'ready' }, codex: { state: 'error', error: 'not installed' } },
  'session.history': { messages: [message], hasMore: false },
  'session.create': { sessionId: 's2' },
  'session.recentProjects': ['/a', '/b'],
  'search.messages': { hits: [{ sessionId: 's', title: 'T', snippet: 'x', hitCount: 2 }] },
  'team.history': { messages: [{ messageId: 'm', fromSessionId: 's', content: 'hi' }], hasMore: false },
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
  'telemetry.get': telemetry,
  'telemetry.setEnabled': telemetry,
  'telemetry.markConsentPrompted': telemetry,
  'telemetry.resetAnonId': telemetry,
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
