import { describe, expect, it } from 'vitest'
import { mainAreaOf, placeholderOf, shownStatus, statusAgentOf } from './mainViewRules'

describe('main view rules', () => {
  const base: Record<string, unknown> = { configLoaded: true, enabledAgentCount: 1, viewedPending: null, activeKind: undefined, activeChannelId: undefined, folderTabCount: 1, agentReady: true }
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

  it.each<[boolean, Record<string, string> | null, string, string?]>([
    [false, { state: 'ready' }, 'chat.waitingForAgent'],
    [true, { state: 'failed', errorReason: 'lost_context', error: 'x' }, 'chat.lostContext.message'],
    [true, { state: 'failed', error: 'Agent crashed' }, 'chat.sessionInitFailed', 'Agent crashed'],
    [true, { state: 'failed' }, 'chat.sessionInitFailed'],
    [true, { state: 'ready' }, 'chat.placeholder'],
    [true, null, 'chat.placeholder'],
    [true, { state: 'initializing' }, 'chat.initializingSession'],
  ])('placeholder: ready %s, init %j', (ready, init, key, text) => {
    expect(placeholderOf(ready, init)).toEqual(text ? { key, text } : { key })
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
