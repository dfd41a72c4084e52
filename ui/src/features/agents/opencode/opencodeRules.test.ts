import { describe, expect, it } from 'vitest'
import { openCodeProviderCatalog } from '../../../lib/modelPresets'
import {
  baseLeft,
  defaultModelChosen,
  effectiveKeys,
  initialDrafts,
  keyLeft,
  modelChosen,
  providerEnabled,
  sessionOptionChosen,
  switchedOff,
  testOutcome,
} from './opencodeRules'

const provider = (id: string) => openCodeProviderCatalog.find((p) => p.id === id)!

describe('OpenCode drafts', () => {
  it('start from the stored values, the catalogue defaults and text values only', () => {
    const drafts = initialDrafts({
      apiKeys: { opencode: { anthropic: 'sk-a', groq: 5 }, claude: 'x' },
      apiBases: { opencode: { deepseek: 'https://ds.example' } },
      opencodeProviderDefaults: { openai: 'gpt-4.1' },
    })
    expect(drafts.keys.anthropic).toBe('sk-a')
    expect(drafts.keys.groq).toBe('')
    expect(drafts.models.openai).toBe('gpt-4.1')
    expect(drafts.models.anthropic).toBe('claude-sonnet-4-6')
    expect(drafts.models.volcengine).toBe('')
    expect(drafts.bases.deepseek).toBe('https://ds.example')
    expect(drafts.bases.zhipu).toBe('https://open.bigmodel.cn/api/paas/v4')
    expect(initialDrafts({ apiKeys: { opencode: 'not a map' } }).keys.anthropic).toBe('')
  })

  it('effective keys clean the drafts and keep stored keys of other providers', () => {
    const keys = effectiveKeys({ apiKeys: { opencode: { anthropic: 'old', somewhere: 'kept' } } }, { anthropic: '', openai: ' sk\u200b-o\n' })
    expect(keys).toEqual({ somewhere: 'kept', openai: 'sk-o' })
  })

  it('volcengine with a key and no model is off; the custom provider needs a base too', () => {
    const drafts = initialDrafts({})
    expect(providerEnabled(provider('volcengine'), { volcengine: 'k' }, drafts)).toBe(false)
    const custom = provider('openai-compatible-custom')
    const withModel = { ...drafts, models: { ...drafts.models, 'openai-compatible-custom': 'm' } }
    expect(providerEnabled(custom, { 'openai-compatible-custom': 'k' }, withModel)).toBe(false)
    expect(providerEnabled(custom, { 'openai-compatible-custom': 'k' }, { ...withModel, bases: { 'openai-compatible-custom': 'https://x' } })).toBe(true)
  })
})

describe('OpenCode writes', () => {
  const config = {
    apiKeys: { claude: { anthropic: 'c' }, opencode: { anthropic: 'sk-a', groq: 'g' } },
    apiBases: { opencode: { deepseek: 'https://ds.example' } },
    opencodeProviderDefaults: { anthropic: 'claude-opus-4-7', groq: 'mixtral-8x7b' },
    defaultModels: { opencode: 'anthropic/claude-opus-4-7', claude: 'x' },
  }

  it.each([
    ['an empty field restores the stored key', 'anthropic', '  ', '', { kind: 'restore', key: 'sk-a', touchModel: false }],
    ['the same key after cleaning restores', 'anthropic', ' sk-a\n', '', { kind: 'restore', key: 'sk-a', touchModel: false }],
    [
      'a new key keeps the other maps',
      'openai',
      'sk-o',
      'gpt-5',
      { kind: 'write', updates: { apiKeys: { claude: { anthropic: 'c' }, opencode: { anthropic: 'sk-a', groq: 'g', openai: 'sk-o' } } }, touchModel: false },
    ],
    [
      'a free-form provider without a model marks it',
      'volcengine',
      'v',
      ' ',
      { kind: 'write', updates: { apiKeys: { claude: { anthropic: 'c' }, opencode: { anthropic: 'sk-a', groq: 'g', volcengine: 'v' } } }, touchModel: true },
    ],
  ] as const)('key: %s', (_name, id, draft, model, expected) => {
    expect(keyLeft(config, provider(id), draft, model)).toEqual(expected)
  })

  it.each([
    ['the default removes the stored base', 'deepseek', 'https://api.deepseek.com//', { apiBases: { opencode: {} } }],
    ['unchanged with slashes writes nothing', 'deepseek', ' https://ds.example/ ', null],
    ['a new base', 'zhipu', 'https://proxy.example/v4', { apiBases: { opencode: { deepseek: 'https://ds.example', zhipu: 'https://proxy.example/v4' } } }],
    ['an empty field with nothing stored writes nothing', 'zhipu', '', null],
  ] as const)('base: %s', (_name, id, draft, expected) => {
    expect(baseLeft(config, provider(id), draft)).toEqual(expected)
  })

  it('models: a blank free-form model with a key is not saved, a blank fixed one is removed', () => {
    expect(modelChosen(config, provider('volcengine'), ' ', { volcengine: 'k' })).toBeNull()
    expect(modelChosen(config, provider('volcengine'), ' ep-1 ', { volcengine: 'k' })).toEqual({
      opencodeProviderDefaults: { anthropic: 'claude-opus-4-7', groq: 'mixtral-8x7b', volcengine: 'ep-1' },
    })
    expect(modelChosen(config, provider('groq'), '', {})).toEqual({ opencodeProviderDefaults: { anthropic: 'claude-opus-4-7' } })
  })

  it('switching off removes key, base, default model and a global default naming the provider', () => {
    expect(switchedOff(config, provider('anthropic'))).toEqual({
      apiKeys: { claude: { anthropic: 'c' }, opencode: { groq: 'g' } },
      apiBases: { opencode: { deepseek: 'https://ds.example' } },
      opencodeProviderDefaults: { groq: 'mixtral-8x7b' },
      defaultModels: { claude: 'x' },
    })
    expect(switchedOff(config, provider('groq')).defaultModels).toEqual(config.defaultModels)
  })

  it('global default and session defaults', () => {
    expect(defaultModelChosen(config, '__auto__')).toEqual({ defaultModels: { claude: 'x' } })
    expect(defaultModelChosen({}, 'groq/mixtral-8x7b')).toEqual({ defaultModels: { opencode: 'groq/mixtral-8x7b' } })
    const withEffort = { defaultConfigOptions: { opencode: { effort: 'high' }, claude: { model: 'a' } } }
    expect(sessionOptionChosen(withEffort, 'mode', 'plan')).toEqual({
      defaultConfigOptions: { opencode: { effort: 'high', mode: 'plan' }, claude: { model: 'a' } },
    })
    expect(sessionOptionChosen(withEffort, 'effort', '__unset__')).toEqual({ defaultConfigOptions: { claude: { model: 'a' } } })
  })
})

describe('OpenCode test messages', () => {
  it.each([
    [{ ok: true }, { ok: true }],
    [
      { ok: false, message: 'invalid_key' },
      { ok: false, key: 'settings.opencode.providers.testStatus.invalidKey' },
    ],
    [
      { ok: false, message: 'network' },
      { ok: false, key: 'settings.opencode.providers.testStatus.network' },
    ],
    [
      { ok: false, message: 'timeout' },
      { ok: false, key: 'settings.opencode.providers.testStatus.timeout' },
    ],
    [
      { ok: false, message: 'unsupported' },
      { ok: false, key: 'settings.opencode.providers.testStatus.unsupported' },
    ],
    [
      { ok: false, message: 'no_base' },
      { ok: false, key: 'settings.opencode.providers.testStatus.noBase' },
    ],
    [
      { ok: false, message: 'teapot', status: 418 },
      { ok: false, key: 'settings.opencode.providers.testStatus.http', code: 418 },
    ],
    [
      { ok: false, message: 'teapot' },
      { ok: false, key: 'settings.opencode.providers.testStatus.network' },
    ],
    [null, { ok: false, key: 'settings.opencode.providers.testStatus.network' }],
  ])('%j', (answer, expected) => {
    expect(testOutcome(answer)).toEqual(expected)
  })
})
