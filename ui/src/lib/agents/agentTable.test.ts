import { describe, expect, it } from 'vitest'
import { agentDisplayName, agentShortName, fallbackAgent, listEnabledAgents } from './agentTable'

describe('agent table', () => {
  it('lists the enabled agents in their order with names and badges', () => {
    const list = listEnabledAgents({ enabledAgents: ['codex', 'claude'] })
    expect(list.map((a) => [a.id, a.name, a.shortLabel])).toEqual([
      ['codex', 'OpenAI Codex', 'CX'],
      ['claude', 'Claude Code', 'CC'],
    ])
    expect(list[0].colorClass).toContain('emerald')
  })

  it.each([
    ['no configuration', null, []],
    ['no list', {}, []],
    ['not a list', { enabledAgents: 'claude' }, []],
    ['non-text entries and repeats', { enabledAgents: ['kimi', 3, null, 'kimi', ''] }, ['kimi']],
    ['unknown ids kept without name', { enabledAgents: ['robot'] }, ['robot']],
  ])('%s', (_name, config, ids) => {
    const list = listEnabledAgents(config as Record<string, unknown> | null)
    expect(list.map((a) => a.id)).toEqual(ids)
    for (const a of list) if (a.id === 'robot') expect([a.name, a.shortLabel, a.colorClass]).toEqual(['', '', ''])
  })

  it('gives the same list for the same configuration object', () => {
    const config = { enabledAgents: ['claude'] }
    expect(listEnabledAgents(config)).toBe(listEnabledAgents(config))
  })

  it('names unknown ids by themselves and falls back to the first agent, else claude', () => {
    expect(agentDisplayName('robot')).toBe('robot')
    expect(agentDisplayName('qoder')).toBe('Qoder')
    expect(agentShortName('codebuddy')).toBe('CodeBuddy')
    expect(fallbackAgent({ enabledAgents: ['qwen'] })).toBe('qwen')
    expect(fallbackAgent(null)).toBe('claude')
  })
})
