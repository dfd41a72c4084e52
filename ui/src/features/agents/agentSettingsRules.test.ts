import { describe, expect, it } from 'vitest'
import {
  buildSaveUpdate,
  configuredMethod,
  effectiveApiBase,
  initialBaseDraft,
  selectedClaudePreset,
  shownMethod,
  storedKey,
  withAgentEnabled,
  withoutDefaultOption,
} from './agentSettingsRules'

const ANTHROPIC = 'https://api.anthropic.com'
const KIMI_PRESET = 'https://api.moonshot.cn/anthropic'

describe('reading the configuration', () => {
  it.each([
    ['nothing stored', {}, 'login'],
    ['the older single method', { authMethod: 'api' }, 'api'],
    ['the agent entry wins', { authMethods: { codex: 'login' }, authMethod: 'api' }, 'login'],
    ['another agent only', { authMethods: { claude: 'api' } }, 'login'],
    ['a wrong-typed entry', { authMethods: { codex: 5 }, authMethod: 'api' }, 'api'],
    ['a wrong-typed map', { authMethods: 'api' }, 'login'],
  ])('method: %s', (_name, config, expected) => {
    expect(configuredMethod(config, 'codex')).toBe(expected)
    expect(shownMethod(config, 'codex', true)).toBe('api')
  })

  it.each([
    ['fresh', {}, 'anthropic', ANTHROPIC],
    ['stored base of a preset with slashes', { apiBase: { claude: `${KIMI_PRESET}//` } }, 'kimi', 'https://api.moonshot.cn/anthropic'],
    ['an unknown base', { apiBase: { claude: 'https://proxy.example/v1' } }, 'custom', 'https://proxy.example/v1'],
    [
      'the stored preset wins',
      { selectedProviders: { claude: 'deepseek' }, apiBase: { claude: KIMI_PRESET } },
      'deepseek',
      'https://api.deepseek.com/anthropic',
    ],
  ])('claude preset: %s', (_name, config, preset, base) => {
    expect(selectedClaudePreset(config)).toBe(preset)
    expect(initialBaseDraft(config, 'claude', preset)).toBe(base)
  })

  it('bases and keys of the other agents; the plain-text claude key counts for every preset', () => {
    expect(effectiveApiBase({}, 'kimi')).toBe('https://api.kimi.com/coding/v1')
    expect(effectiveApiBase({ apiBase: { kimi: '' } }, 'kimi')).toBe('https://api.kimi.com/coding/v1')
    expect(effectiveApiBase({}, 'codex')).toBe('')
    expect(storedKey({ apiKeys: { claude: 'old' } }, 'claude', 'kimi')).toBe('old')
    expect(storedKey({ apiKeys: { claude: { kimi: 'k1' } } }, 'claude', 'deepseek')).toBe('')
    expect(storedKey({ apiKeys: { codex: { x: 1 } } }, 'codex')).toBe('')
    expect(storedKey(null, 'codex')).toBe('')
  })

  it('switching agents on and off keeps the others and the order', () => {
    expect(withAgentEnabled({ enabledAgents: ['claude', 'codex'] }, 'kimi', true)).toEqual(['claude', 'codex', 'kimi'])
    expect(withAgentEnabled({ enabledAgents: ['claude', 'codex', 7] }, 'claude', false)).toEqual(['codex'])
    expect(withAgentEnabled({ enabledAgents: 'claude' }, 'qwen', true)).toEqual(['qwen'])
  })
})

describe('"Save & Connect" update', () => {
  it.each([
    ['nothing changed', { authMethods: { codex: 'api' }, apiKeys: { codex: 'sk-1' } }, 'codex', { presetId: '', base: '', key: ' sk-1 ' }, {}],
    [
      'a new key and method, maps kept whole, in order',
      { authMethods: { claude: 'api' }, apiKeys: { claude: { anthropic: 'a' } } },
      'codex',
      { presetId: '', base: '', key: 'sk-2' },
      { authMethods: { claude: 'api', codex: 'api' }, apiKeys: { claude: { anthropic: 'a' }, codex: 'sk-2' } },
    ],
    ['an empty key never removes one', { authMethods: { codex: 'api' }, apiKeys: { codex: 'sk-1' } }, 'codex', { presetId: '', base: '', key: '  ' }, {}],
    [
      'a base differing only by slashes and spaces',
      { authMethods: { kimi: 'api' } },
      'kimi',
      { presetId: '', base: ' https://api.kimi.com/coding/v1// ', key: '' },
      {},
    ],
    [
      'a new base as typed, trimmed, slashes kept',
      { authMethods: { kimi: 'api' } },
      'kimi',
      { presetId: '', base: ' https://proxy.example/v1/ ', key: '' },
      { apiBase: { kimi: 'https://proxy.example/v1/' } },
    ],
    [
      'claude: a preset and its key; an old plain-text key becomes a map of that preset only',
      { authMethods: { claude: 'api' }, apiKeys: { claude: 'old', codex: 'c' } },
      'claude',
      { presetId: 'kimi', base: KIMI_PRESET, key: 'new' },
      { selectedProviders: { claude: 'kimi' }, apiKeys: { claude: { kimi: 'new' }, codex: 'c' } },
    ],
    [
      'claude: the same key of the preset writes nothing, the base of a preset is never written',
      { authMethods: { claude: 'api' }, selectedProviders: { claude: 'kimi' }, apiKeys: { claude: { kimi: 'k' } } },
      'claude',
      { presetId: 'kimi', base: 'https://elsewhere', key: 'k ' },
      {},
    ],
    [
      'claude: custom writes its base',
      { authMethods: { claude: 'api' }, selectedProviders: { claude: 'kimi' }, apiKeys: { claude: { kimi: 'k' } } },
      'claude',
      { presetId: 'custom', base: 'https://proxy.example/', key: '' },
      { selectedProviders: { claude: 'custom' }, apiBase: { claude: 'https://proxy.example/' } },
    ],
    [
      'remote with login stored: api is stored',
      { authMethods: { qoder: 'login' } },
      'qoder',
      { presetId: '', base: '', key: 'pat' },
      { authMethods: { qoder: 'api' }, apiKeys: { qoder: 'pat' } },
    ],
  ])('%s', (_name, config, agent, drafts, expected) => {
    const update = buildSaveUpdate(config, agent, drafts)
    expect(update).toEqual(expected)
    expect(Object.keys(update)).toEqual(Object.keys(expected))
  })
})

describe('default session options', () => {
  it('removes one option, then the agent, then the whole key', () => {
    const config = { defaultConfigOptions: { claude: { model: 'opus', effort: 'high' }, codex: { mode: 'plan' } } }
    expect(withoutDefaultOption(config, 'claude', 'model')).toEqual({ claude: { effort: 'high' }, codex: { mode: 'plan' } })
    expect(withoutDefaultOption(config, 'codex', 'mode')).toEqual({ claude: { model: 'opus', effort: 'high' } })
    expect(withoutDefaultOption({ defaultConfigOptions: { codex: { mode: 'plan' } } }, 'codex', 'mode')).toBeUndefined()
  })
})
