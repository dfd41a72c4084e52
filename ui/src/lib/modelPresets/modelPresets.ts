// Ready-made provider endpoints and the OpenCode model catalogue. Compiled into
// the pages; the backend knows the same presets by id and applies them.

export interface ClaudeProviderPreset {
  id: string
  name: string
  baseUrl: string
  capabilities?: { image?: boolean }
  extraEnv?: Readonly<Record<string, string>>
}

const ANTHROPIC_API = 'https://api.anthropic.com'
const VOLCENGINE_ARK = 'https://ark.cn-beijing.volces.com'
const DEEPSEEK_API = 'https://api.deepseek.com'
const ZHIPU_OPEN = 'https://open.bigmodel.cn'

const DEEPSEEK_PRO = 'deepseek-v4-pro[1m]'

export const CUSTOM_PRESET_ID = 'custom'

export const claudeProviderPresets: readonly ClaudeProviderPreset[] = [
  { id: 'anthropic', name: 'Anthropic (Official)', baseUrl: ANTHROPIC_API },
  { id: 'kimi', name: 'Kimi (月之暗面)', baseUrl: 'https://api.moonshot.cn/anthropic' },
  { id: 'volcengine', name: '火山引擎方舟 (Coding Plan)', baseUrl: `${VOLCENGINE_ARK}/api/coding` },
  { id: 'volcengine-agent', name: '火山引擎方舟 (Agent Plan)', baseUrl: `${VOLCENGINE_ARK}/api/plan` },
  { id: 'zhipu', name: '智谱 BigModel', baseUrl: `${ZHIPU_OPEN}/api/anthropic` },
  {
    id: 'deepseek',
    name: 'DeepSeek',
    baseUrl: `${DEEPSEEK_API}/anthropic`,
    capabilities: { image: false },
    extraEnv: {
      ANTHROPIC_MODEL: DEEPSEEK_PRO,
      ANTHROPIC_DEFAULT_OPUS_MODEL: DEEPSEEK_PRO,
      ANTHROPIC_DEFAULT_SONNET_MODEL: DEEPSEEK_PRO,
      ANTHROPIC_DEFAULT_HAIKU_MODEL: 'deepseek-v4-flash',
      CLAUDE_CODE_SUBAGENT_MODEL: DEEPSEEK_PRO,
      CLAUDE_CODE_EFFORT_LEVEL: 'max',
    },
  },
  { id: 'dashscope', name: '阿里云百炼', baseUrl: 'https://coding.dashscope.aliyuncs.com/apps/anthropic' },
  { id: CUSTOM_PRESET_ID, name: 'Custom', baseUrl: '' },
]

// Must stay equal to the anthropic preset's address, so that a configuration
// without a preset or base for claude selects that preset.
export const agentDefaultApiBase: Readonly<Record<string, string>> = {
  claude: ANTHROPIC_API,
  kimi: 'https://api.kimi.com/coding/v1',
}

export interface OpenCodeModel {
  id: string
  label: string
}

export interface OpenCodeProvider {
  id: string
  displayName: string
  packageId: string
  defaultBaseURL?: string
  baseURLEditable: boolean
  defaultModel?: string
  models: readonly OpenCodeModel[]
  modelInputFreeForm: boolean
}

export const OPENCODE_CUSTOM_PROVIDER_ID = 'openai-compatible-custom'
export const OPENCODE_AUTO_MODEL = '__auto__'

const OPENAI_COMPATIBLE = '@ai-sdk/openai-compatible'

function models(...ids: [string, string][]): OpenCodeModel[] {
  return ids.map(([id, label]) => ({ id, label }))
}

export const openCodeProviderCatalog: readonly OpenCodeProvider[] = [
  {
    id: 'anthropic',
    displayName: 'Anthropic',
    packageId: '@ai-sdk/anthropic',
    baseURLEditable: false,
    defaultModel: 'anthropic/claude-sonnet-4-6',
    models: models(['claude-sonnet-4-6', 'Claude Sonnet 4.6'], ['claude-opus-4-7', 'Claude Opus 4.7'], ['claude-haiku-4-5', 'Claude Haiku 4.5']),
    modelInputFreeForm: false,
  },
  {
    id: 'openai',
    displayName: 'OpenAI',
    packageId: '@ai-sdk/openai',
    baseURLEditable: false,
    defaultModel: 'openai/gpt-5',
    models: models(['gpt-5', 'GPT-5'], ['gpt-4.1', 'GPT-4.1'], ['o4-mini', 'o4-mini']),
    modelInputFreeForm: false,
  },
  {
    id: 'openrouter',
    displayName: 'OpenRouter',
    packageId: '@openrouter/ai-sdk-provider',
    baseURLEditable: false,
    defaultModel: 'openrouter/anthropic/claude-sonnet-4',
    models: models(
      ['anthropic/claude-sonnet-4', 'Claude Sonnet 4'],
      ['google/gemini-2.5-pro', 'Gemini 2.5 Pro'],
      ['meta-llama/llama-3.3-70b', 'Llama 3.3 70B'],
    ),
    modelInputFreeForm: false,
  },
  {
    id: 'google',
    displayName: 'Google Gemini',
    packageId: '@ai-sdk/google',
    baseURLEditable: false,
    defaultModel: 'google/gemini-2.5-pro',
    models: models(['gemini-2.5-pro', 'Gemini 2.5 Pro'], ['gemini-2.5-flash', 'Gemini 2.5 Flash']),
    modelInputFreeForm: false,
  },
  {
    id: 'deepseek',
    displayName: 'DeepSeek',
    packageId: '@ai-sdk/deepseek',
    defaultBaseURL: DEEPSEEK_API,
    baseURLEditable: true,
    defaultModel: 'deepseek/deepseek-v4-pro',
    models: models(['deepseek-v4-pro', 'DeepSeek V4 Pro'], ['deepseek-v4-flash', 'DeepSeek V4 Flash']),
    modelInputFreeForm: false,
  },
  {
    id: 'volcengine',
    displayName: '火山引擎方舟 (Doubao)',
    packageId: OPENAI_COMPATIBLE,
    defaultBaseURL: `${VOLCENGINE_ARK}/api/v3`,
    baseURLEditable: true,
    models: [],
    modelInputFreeForm: true,
  },
  {
    id: 'dashscope',
    displayName: '阿里云百炼',
    packageId: OPENAI_COMPATIBLE,
    defaultBaseURL: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
    baseURLEditable: true,
    defaultModel: 'dashscope/qwen3-max',
    models: models(['qwen3-max', 'Qwen3 Max'], ['qwen3-coder', 'Qwen3 Coder'], ['qwen3-turbo', 'Qwen3 Turbo']),
    modelInputFreeForm: false,
  },
  {
    id: 'zhipu',
    displayName: '智谱 BigModel',
    packageId: OPENAI_COMPATIBLE,
    defaultBaseURL: `${ZHIPU_OPEN}/api/paas/v4`,
    baseURLEditable: true,
    defaultModel: 'zhipu/glm-4.6',
    models: models(['glm-4.6', 'GLM-4.6'], ['glm-4.6-flash', 'GLM-4.6 Flash']),
    modelInputFreeForm: false,
  },
  {
    id: 'groq',
    displayName: 'Groq',
    packageId: '@ai-sdk/groq',
    baseURLEditable: false,
    defaultModel: 'groq/llama-3.3-70b-versatile',
    models: models(['llama-3.3-70b-versatile', 'Llama 3.3 70B Versatile'], ['mixtral-8x7b', 'Mixtral 8x7B']),
    modelInputFreeForm: false,
  },
  {
    id: OPENCODE_CUSTOM_PROVIDER_ID,
    displayName: 'OpenAI-compatible (Custom)',
    packageId: OPENAI_COMPATIBLE,
    baseURLEditable: true,
    models: [],
    modelInputFreeForm: true,
  },
]

export interface ModelOption {
  value: string
  label: string
}

type ProviderMap = Readonly<Record<string, string | undefined>>

const stripTrailingSlashes = (url: string) => url.replace(/\/+$/, '')

export function presetIdForBaseUrl(url: string): string {
  const wanted = stripTrailingSlashes(url)
  const preset = claudeProviderPresets.find((p) => p.id !== CUSTOM_PRESET_ID && stripTrailingSlashes(p.baseUrl) === wanted)
  return preset ? preset.id : CUSTOM_PRESET_ID
}

function entry(map: ProviderMap, id: string): string {
  const value = Object.hasOwn(map, id) ? map[id] : undefined
  return typeof value === 'string' ? value : ''
}

export function effectiveProviderModel(provider: OpenCodeProvider, modelMap: ProviderMap): string {
  const stored = entry(modelMap, provider.id)
  if (stored) return stored
  const def = provider.defaultModel ?? ''
  const slash = def.indexOf('/')
  const fromDefault = slash >= 0 ? def.slice(slash + 1) : ''
  if (fromDefault) return fromDefault
  return provider.models[0]?.id ?? ''
}

export function openCodeDefaultModelOptions(catalog: readonly OpenCodeProvider[], keys: ProviderMap, modelMap: ProviderMap, bases: ProviderMap): ModelOption[] {
  const options: ModelOption[] = []
  for (const provider of catalog) {
    const key = entry(keys, provider.id).trim()
    const model = effectiveProviderModel(provider, modelMap).trim()
    const base = entry(bases, provider.id).trim()
    if (!key) continue
    if (provider.modelInputFreeForm && !model) continue
    if (provider.id === OPENCODE_CUSTOM_PROVIDER_ID && !base) continue
    options.push({ value: `${provider.id}/${model}`, label: `${provider.displayName} / ${model}` })
  }
  return options
}

export function resolveDefaultModelSelection(stored: string, options: readonly ModelOption[]): { value: string; options: readonly ModelOption[] } {
  if (stored === OPENCODE_AUTO_MODEL || options.some((o) => o.value === stored)) {
    return { value: stored, options }
  }
  if (stored.startsWith(`${OPENCODE_CUSTOM_PROVIDER_ID}/`)) {
    return { value: OPENCODE_AUTO_MODEL, options }
  }
  return { value: stored, options: [...options, { value: stored, label: stored }] }
}

export function localSpeechModelFamily(modelId: string): 'qwen-asr' | 'whisper' {
  return modelId.startsWith('qwen3-asr') || modelId.startsWith('qwen-asr') ? 'qwen-asr' : 'whisper'
}
