import { describe, expect, it } from 'vitest'
import {
  agentDefaultApiBase,
  claudeProviderPresets,
  effectiveProviderModel,
  localSpeechModelFamily,
  openCodeDefaultModelOptions,
  openCodeProviderCatalog,
  OPENCODE_AUTO_MODEL,
  presetIdForBaseUrl,
  resolveDefaultModelSelection,
} from './modelPresets'

const preset = (id: string) => claudeProviderPresets.find((p) => p.id === id)!
const provider = (id: string) => openCodeProviderCatalog.find((p) => p.id === id)!

describe('provider tables', () => {
  it('lists the presets and catalogue providers in their order', () => {
    expect(claudeProviderPresets.map((p) => p.id)).toEqual(['anthropic', 'kimi', 'volcengine', 'volcengine-agent', 'zhipu', 'deepseek', 'dashscope', 'custom'])
    expect(openCodeProviderCatalog.map((p) => p.id)).toEqual([
      'anthropic',
      'openai',
      'openrouter',
      'google',
      'deepseek',
      'volcengine',
      'dashscope',
      'zhipu',
      'groq',
      'openai-compatible-custom',
    ])
  })

  it('keeps every address on https and every fixed path', () => {
    const paths: Record<string, string> = {
      anthropic: '',
      kimi: '/anthropic',
      volcengine: '/api/coding',
      'volcengine-agent': '/api/plan',
      zhipu: '/api/anthropic',
      deepseek: '/anthropic',
      dashscope: '/apps/anthropic',
    }
    for (const [id, path] of Object.entries(paths)) {
      const url = new URL(preset(id).baseUrl)
      expect(url.protocol).toBe('https:')
      expect(url.pathname.replace(/^\/$/, '')).toBe(path)
    }
    expect(preset('custom').baseUrl).toBe('')
    for (const p of openCodeProviderCatalog) {
      if (p.defaultBaseURL) expect(p.defaultBaseURL.startsWith('https://')).toBe(true)
    }
  })

  it('gives capabilities and extra environment to deepseek alone', () => {
    const withExtras = claudeProviderPresets.filter((p) => p.capabilities || p.extraEnv).map((p) => p.id)
    expect(withExtras).toEqual(['deepseek'])
    expect(preset('deepseek').capabilities).toEqual({ image: false })
    expect(preset('deepseek').extraEnv?.ANTHROPIC_DEFAULT_HAIKU_MODEL).toBe('deepseek-v4-flash')
  })

  it('defaults claude to the anthropic preset and kimi to another host', () => {
    expect(presetIdForBaseUrl(agentDefaultApiBase.claude)).toBe('anthropic')
    expect(new URL(agentDefaultApiBase.kimi).pathname).toBe('/coding/v1')
    expect(new URL(agentDefaultApiBase.kimi).host).not.toBe(new URL(preset('kimi').baseUrl).host)
    expect(agentDefaultApiBase.codex).toBeUndefined()
  })
})

describe('presetIdForBaseUrl', () => {
  const anthropic = preset('anthropic').baseUrl
  it.each([
    [anthropic, 'anthropic'],
    [`${anthropic}/`, 'anthropic'],
    [`${anthropic}///`, 'anthropic'],
    [` ${anthropic}`, 'custom'],
    [`${anthropic} `, 'custom'],
    [anthropic.toUpperCase(), 'custom'],
    [preset('volcengine').baseUrl, 'volcengine'],
    [`${preset('volcengine-agent').baseUrl}/`, 'volcengine-agent'],
    ['https://example.test/v1', 'custom'],
    ['', 'custom'],
  ])('%j is %s', (url, id) => {
    expect(presetIdForBaseUrl(url)).toBe(id)
  })
})

describe('effectiveProviderModel', () => {
  it.each([
    ['volcengine', {}, ''],
    ['openai-compatible-custom', {}, ''],
    ['anthropic', {}, 'claude-sonnet-4-6'],
    ['anthropic', { anthropic: 'claude-opus-4-7' }, 'claude-opus-4-7'],
    ['anthropic', { anthropic: '' }, 'claude-sonnet-4-6'],
    ['openrouter', {}, 'anthropic/claude-sonnet-4'],
    ['volcengine', { volcengine: 'doubao-pro' }, 'doubao-pro'],
  ])('%s with %j uses %j', (id, map, model) => {
    expect(effectiveProviderModel(provider(id), map)).toBe(model)
  })

  it('falls back to the first listed model when there is no default', () => {
    const p = { ...provider('groq'), defaultModel: undefined }
    expect(effectiveProviderModel(p, {})).toBe('llama-3.3-70b-versatile')
  })

  it('ignores inherited names in the map', () => {
    const p = { ...provider('volcengine'), id: 'toString' }
    expect(effectiveProviderModel(p, {})).toBe('')
  })
})

describe('openCodeDefaultModelOptions', () => {
  it.each([
    [
      'a key for anthropic, the custom provider without a base',
      { anthropic: 'k', 'openai-compatible-custom': 'k' },
      { 'openai-compatible-custom': 'm' },
      {},
      [{ value: 'anthropic/claude-sonnet-4-6', label: 'Anthropic / claude-sonnet-4-6' }],
    ],
    [
      'the custom provider with a base and a model',
      { 'openai-compatible-custom': 'k' },
      { 'openai-compatible-custom': ' my-model ' },
      { 'openai-compatible-custom': ' https://llm.example.test ' },
      [{ value: 'openai-compatible-custom/my-model', label: 'OpenAI-compatible (Custom) / my-model' }],
    ],
    ['a blank key', { openai: '   ' }, {}, {}, []],
    ['a free-form provider without a model', { volcengine: 'k' }, {}, {}, []],
    [
      'catalogue order and stored models',
      { groq: 'k', openrouter: 'k' },
      { groq: 'mixtral-8x7b' },
      {},
      [
        { value: 'openrouter/anthropic/claude-sonnet-4', label: 'OpenRouter / anthropic/claude-sonnet-4' },
        { value: 'groq/mixtral-8x7b', label: 'Groq / mixtral-8x7b' },
      ],
    ],
  ])('%s', (_name, keys, modelMap, bases, expected) => {
    expect(openCodeDefaultModelOptions(openCodeProviderCatalog, keys, modelMap, bases)).toEqual(expected)
  })
})

describe('resolveDefaultModelSelection', () => {
  const options = [{ value: 'anthropic/claude-sonnet-4-6', label: 'Anthropic / claude-sonnet-4-6' }]
  it.each([
    [OPENCODE_AUTO_MODEL, OPENCODE_AUTO_MODEL, options],
    ['anthropic/claude-sonnet-4-6', 'anthropic/claude-sonnet-4-6', options],
    ['openai-compatible-custom/gone', OPENCODE_AUTO_MODEL, options],
    [
      'groq/llama-3.3-70b-versatile',
      'groq/llama-3.3-70b-versatile',
      [...options, { value: 'groq/llama-3.3-70b-versatile', label: 'groq/llama-3.3-70b-versatile' }],
    ],
  ])('%j shows %j', (stored, value, shown) => {
    expect(resolveDefaultModelSelection(stored, options)).toEqual({ value, options: shown })
  })
})

describe('localSpeechModelFamily', () => {
  it.each([
    ['qwen3-asr-flash', 'qwen-asr'],
    ['qwen-asr-small', 'qwen-asr'],
    ['Qwen3-asr-flash', 'whisper'],
    ['Qwen-asr', 'whisper'],
    ['whisper-large-v3', 'whisper'],
    ['', 'whisper'],
  ])('%j is %s', (id, family) => {
    expect(localSpeechModelFamily(id)).toBe(family)
  })
})
