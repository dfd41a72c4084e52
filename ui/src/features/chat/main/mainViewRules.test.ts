import { describe, expect, it } from 'vitest'
import { tabRecordsOf } from '../tabs/tabRecords'
import { mainAreaOf, placeholderOf, shownSessionOf, shownStatus, statusAgentOf, tabFolderOf } from './mainViewRules'

describe('main view rules', () => {
  const base: Record<string, unknown> = {
    configLoaded: true,
    enabledAgentCount: 1,
    viewedPending: null,
    activeKind: undefined,
    activeChannelId: undefined,
    folderTabCount: 1,
    agentReady: true,
  }
  it.each<[string, Record<string, unknown>, string]>([
    ['no agent enabled, whatever else', { enabledAgentCount: 0, viewedPending: { operation: {} }, folderTabCount: 3 }, 'empty-agents'],
    ['configuration not loaded yet', { configLoaded: false, enabledAgentCount: 0, folderTabCount: 0 }, 'welcome'],
    ['a pending tab with an operation', { viewedPending: { operation: {} } }, 'pending-operation'],
    ['a pending tab choosing its agent', { viewedPending: {} }, 'agent-selection'],
    ['a team channel', { activeKind: 'channel', activeChannelId: 'c1' }, 'channel'],
    ['a channel entry without id', { activeKind: 'channel', activeChannelId: '' }, 'chat'],
    ['no tabs, agent ready', { folderTabCount: 0 }, 'welcome'],
    ['no tabs, agent not ready', { folderTabCount: 0, agentReady: false }, 'chat'],
    ['a chat', {}, 'chat'],
  ])('%s', (_name, over, area) => {
    expect(mainAreaOf({ ...base, ...over } as never)).toBe(area)
  })

  it.each<[boolean, boolean, Record<string, string> | null, string, string?]>([
    [false, true, { state: 'ready' }, 'chat.waitingForAgent'],
    [true, true, { state: 'failed', errorReason: 'lost_context', error: 'x' }, 'chat.lostContext.message'],
    [true, true, { state: 'failed', error: 'Agent crashed' }, 'chat.sessionInitFailed', 'Agent crashed'],
    [true, true, { state: 'failed' }, 'chat.sessionInitFailed'],
    [true, true, { state: 'ready' }, 'chat.placeholder'],
    [true, false, null, 'chat.placeholder'],
    [true, true, { state: 'initializing' }, 'chat.initializingSession'],
    [true, true, null, 'chat.initializingSession'],
  ])('placeholder: ready %s, active session %s, init %j', (ready, active, init, key, text) => {
    expect(placeholderOf(ready, active, init)).toEqual(text ? { key, text } : { key })
  })

  it.each<[string, { cwd: string } | undefined, { cwd?: unknown } | undefined, string | null]>([
    ['a viewed pending tab', { cwd: '/p' }, { cwd: '/a' }, '/p'],
    ['the active session', undefined, { cwd: '/a' }, '/a'],
    ['a session without folder', undefined, { cwd: '' }, ''],
    ['a session whose folder is absent', undefined, {}, ''],
    ['a session whose folder is not text', undefined, { cwd: 7 }, ''],
    ['nothing active', undefined, undefined, null],
  ])('the tabs shown are those of %s', (_name, pending, entry, folder) => {
    expect(tabFolderOf(pending, entry)).toBe(folder)
  })

  it('a folder-less session has its tab in the empty folder', () => {
    const state = { workspaces: { '': ['s1'] }, pendingTabs: {} }
    expect(tabRecordsOf('', state, [{ sessionId: 's1', title: 'Loose', cwd: '' }], (k) => k).map((r) => r.sessionId)).toEqual(['s1'])
    expect(tabRecordsOf(null, state, [{ sessionId: 's1', cwd: '' }], (k) => k)).toEqual([])
  })

  it.each<[string | null, string | null, string | null]>([
    [null, 's1', 's1'],
    ['pending-1', 's1', null],
    [null, '', null],
  ])('keys act on the shown session: pending %s, active %s', (pending, active, shown) => {
    expect(shownSessionOf(pending, active)).toBe(shown)
  })

  it('takes the status from the agent with an active agent type, else the connection', () => {
    const agent = { status: 'ready', error: 'agent error' }
    const connection = { status: 'connecting', error: 'conn error' }
    expect(shownStatus('claude', agent, connection)).toEqual({ status: 'ready', error: 'agent error', statusMessage: undefined })
    expect(shownStatus(undefined, agent, connection).status).toBe('connecting')
    expect(shownStatus(undefined, { ...agent, loginRequired: { message: 'x' } }, connection).status).toBe('needs_setup')
    expect(statusAgentOf(undefined, { enabledAgents: ['codex'] })).toBe('codex')
    expect(statusAgentOf('kimi', null)).toBe('kimi')
    expect(statusAgentOf(3, null)).toBe('claude')
  })
})
