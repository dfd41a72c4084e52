import { describe, expect, it, vi } from 'vitest'
import { createChatTabsStore } from '../tabs/createChatTabsStore'
import { createSessionCreation, TEAM_MARKER } from './sessionCreation'
import { deferred } from '../../../testing/deferred'

function harness({ config = { enabledAgents: ['claude'] } as Record<string, unknown> | null, personas = [] as unknown[] } = {}) {
  const tabs = createChatTabsStore({ invoke: () => Promise.resolve(), onTransportState: () => () => {}, storage: null })
  const creates: Array<{ request: Record<string, unknown>; d: ReturnType<typeof deferred> }> = []
  const channels: Array<{ params: Record<string, unknown>; d: ReturnType<typeof deferred> }> = []
  const h = {
    tabs,
    creates,
    channels,
    config,
    active: [] as string[],
    settings: 0,
    recent: 0,
  }
  const creation = createSessionCreation({
    tabs,
    getConfig: () => h.config,
    getPersonas: () => personas,
    openAgentSettings: () => void h.settings++,
    setActiveSession: (id) => void h.active.push(id),
    createSessionDeduped: (request) => {
      const d = deferred()
      creates.push({ request: request as never, d })
      return d.promise
    },
    createChannel: (params) => {
      const d = deferred()
      channels.push({ params, d })
      return d.promise
    },
    requestRecentProjects: () => void h.recent++,
  })
  const pending = () => {
    const id = creation.getState().viewedPendingId
    return id ? tabs.getPendingTabInfo(id) : undefined
  }
  return { ...h, h, creation, pending, flush: () => new Promise((r) => setTimeout(r, 0)) }
}

describe('starting a chat', () => {
  it('with one agent and no personas goes straight to a preparing tab, then to the session', async () => {
    const t = harness()
    t.creation.startNewChat('/w')
    expect(t.pending()?.operation).toMatchObject({ type: 'create-session', agentType: 'claude', status: 'preparing' })
    expect(t.creates[0].request).toMatchObject({ cwd: '/w', agentType: 'claude' })
    t.creates[0].d.resolve({ sessionId: 's1' })
    await t.flush()
    expect(t.tabs.getState().workspaces['/w']).toEqual(['s1'])
    expect(t.creation.getState().viewedPendingId).toBeNull()
    expect(t.h.active).toEqual(['s1'])
  })

  it.each([
    ['two agents', { enabledAgents: ['claude', 'codex'] }, []],
    ['one agent and a persona', { enabledAgents: ['claude'] }, [{ id: 'p' }]],
  ])('with %s opens the agent selection', (_name, config, personas) => {
    const t = harness({ config, personas })
    t.creation.startNewChat('/w')
    expect(t.pending()).toEqual({ cwd: '/w' })
    expect(t.creates).toHaveLength(0)
  })

  it('with a named enabled agent creates at once; a disabled one opens the selection', () => {
    const t = harness({ config: { enabledAgents: ['claude', 'codex'] } })
    t.creation.startNewChat('/w', 'codex')
    expect(t.creates[0].request.agentType).toBe('codex')
    t.creation.startNewChat('/w', 'kimi')
    expect(t.pending()?.operation).toBeUndefined()
  })

  it('does nothing before the configuration loads, and opens the agent settings without agents', () => {
    const t = harness({ config: null })
    t.creation.startNewChat('/w')
    t.creation.startNewTeam('/w')
    expect(t.h.settings).toBe(0)
    t.h.config = { enabledAgents: [] }
    t.creation.startNewChat('/w')
    t.creation.startNewTeam('/w')
    expect(t.h.settings).toBe(2)
    expect(t.tabs.getState().workspaces).toEqual({})
  })

  it('a failure offers retry with the same clientCreateId, or another agent', async () => {
    const t = harness({ config: { enabledAgents: ['claude', 'codex'] } })
    t.creation.startNewChat('/w')
    t.creation.onSelectAgent('codex')
    const first = t.creates[0].request.clientCreateId
    t.creates[0].d.reject(new Error('Agent failed to start'))
    await t.flush()
    expect(t.pending()?.operation).toMatchObject({ status: 'failed', error: 'Agent failed to start' })
    t.creation.onRetryCreateSession()
    expect(t.pending()?.operation).toMatchObject({ status: 'preparing' })
    expect(t.pending()?.operation).not.toHaveProperty('error')
    expect(t.creates[1].request.clientCreateId).toBe(first)
    t.creates[1].d.reject(new Error('again'))
    await t.flush()
    t.creation.onChooseAnotherAgent()
    expect(t.pending()).toEqual({ cwd: '/w', initialMode: 'solo' })
  })

  it('a session made while another tab is viewed does not take the focus', async () => {
    const t = harness()
    t.creation.startNewChat('/w')
    const p = t.creation.getState().viewedPendingId!
    t.creation.setViewedPending(null)
    t.creates[0].d.resolve({ sessionId: 's9' })
    await t.flush()
    expect(t.tabs.getState().workspaces['/w']).toEqual(['s9'])
    expect(t.tabs.getPendingTabInfo(p)).toBeUndefined()
    expect(t.h.active).toEqual([])
  })

  it('a preparing tab closed before the answer leaves no tab', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const t = harness()
    t.creation.startNewChat('/w')
    t.creation.cancelPending()
    t.creates[0].d.resolve({ sessionId: 's1' })
    await t.flush()
    expect(t.tabs.getState().workspaces['/w']).toEqual([])
    expect(t.h.active).toEqual([])
  })

  it('an answer without a session id shows the failure', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const t = harness()
    t.creation.startNewChat('/w')
    t.creates[0].d.resolve({ nope: true })
    await t.flush()
    expect(t.pending()?.operation?.status).toBe('failed')
    expect(t.h.active).toEqual([])
  })
})

describe('teams and the picker', () => {
  it('sends team.createChannel with the fixed name and null persona, and opens the lead', async () => {
    const t = harness()
    t.creation.startNewTeam('/w')
    expect(t.pending()).toEqual({ cwd: '/w', initialMode: 'team' })
    void t.creation.onCreateChannel({ leadAgentType: 'claude', leadPersonaId: null, maxAgents: 20 })
    expect(t.channels[0].params).toEqual({ name: 'New Chat', workspace: '/w', leadAgentType: 'claude', leadPersonaId: null, maxAgents: 20 })
    expect(t.pending()?.operation).toMatchObject({ type: 'create-team', status: 'preparing' })
    t.channels[0].d.resolve({ lead: { sessionId: 'lead1' } })
    await t.flush()
    expect(t.h.active).toEqual(['lead1'])
    expect(t.tabs.getState().workspaces['/w']).toEqual(['lead1'])
  })

  it('a failed team goes back to the set-up form only', async () => {
    const t = harness()
    t.creation.startNewTeam('/w')
    void t.creation.onCreateChannel({ leadAgentType: 'claude', leadPersonaId: 'lead', maxAgents: 5 })
    t.channels[0].d.reject('timeout')
    await t.flush()
    expect(t.pending()?.operation).toMatchObject({ type: 'create-team', status: 'failed', leadPersonaId: 'lead' })
    t.creation.onRetryCreateSession()
    expect(t.creates).toHaveLength(0)
    t.creation.onBackToTeamSetup()
    expect(t.pending()).toEqual({ cwd: '/w', initialMode: 'team' })
  })

  it.each([
    [null, 'create-session'],
    [TEAM_MARKER, undefined],
  ])('the picker with marker %s', (marker, kind) => {
    const t = harness()
    t.creation.openProjectPicker(marker)
    expect(t.creation.getState().picker).toEqual({ open: true, marker })
    expect(t.h.recent).toBe(1)
    t.creation.chooseProject('/p')
    expect(t.creation.getState().picker).toEqual({ open: false, marker: null })
    expect(t.pending()?.operation?.type).toBe(kind)
    if (marker === TEAM_MARKER) expect(t.pending()?.initialMode).toBe('team')
  })
})
