// The agents tab's reading of the configuration and the update "Save & Connect" sends.
import { agentDefaultApiBase, claudeProviderPresets, CUSTOM_PRESET_ID, presetIdForBaseUrl } from '../../lib/modelPresets'

export type AuthMethod = 'login' | 'api'
type Config = Record<string, unknown> | null | undefined

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)
const mapOf = (config: Config, key: string): Record<string, unknown> => (config && isRecord(config[key]) ? (config[key] as Record<string, unknown>) : {})
const textIn = (map: Record<string, unknown>, key: string): string => {
  const v = Object.hasOwn(map, key) ? map[key] : undefined
  return typeof v === 'string' ? v : ''
}

export function enabledAgentIds(config: Config): string[] {
  const list = config?.enabledAgents
  return Array.isArray(list) ? list.filter((id): id is string => typeof id === 'string' && id !== '') : []
}

export function withAgentEnabled(config: Config, agent: string, on: boolean): string[] {
  const list = enabledAgentIds(config).filter((id) => id !== agent)
  return on ? [...list, agent] : list
}

export function configuredMethod(config: Config, agent: string): AuthMethod {
  const own = textIn(mapOf(config, 'authMethods'), agent)
  if (own === 'login' || own === 'api') return own
  const legacy = config?.authMethod
  return legacy === 'api' ? 'api' : 'login'
}

export function shownMethod(config: Config, agent: string, remote: boolean): AuthMethod {
  return remote ? 'api' : configuredMethod(config, agent)
}

export function effectiveApiBase(config: Config, agent: string): string {
  return textIn(mapOf(config, 'apiBase'), agent) || (Object.hasOwn(agentDefaultApiBase, agent) ? agentDefaultApiBase[agent] : '')
}

export function selectedClaudePreset(config: Config): string {
  return textIn(mapOf(config, 'selectedProviders'), 'claude') || presetIdForBaseUrl(effectiveApiBase(config, 'claude'))
}

export function presetBaseUrl(presetId: string): string {
  return claudeProviderPresets.find((p) => p.id === presetId)?.baseUrl ?? ''
}

// The claude entry of apiKeys is a map preset -> key; an older plain text is the key of every preset.
export function storedKey(config: Config, agent: string, presetId?: string): string {
  const entry = Object.hasOwn(mapOf(config, 'apiKeys'), agent) ? mapOf(config, 'apiKeys')[agent] : undefined
  if (agent === 'claude') {
    if (typeof entry === 'string') return entry
    return isRecord(entry) && presetId ? textIn(entry, presetId) : ''
  }
  return typeof entry === 'string' ? entry : ''
}

export function initialBaseDraft(config: Config, agent: string, presetId: string): string {
  if (agent === 'claude' && presetId !== CUSTOM_PRESET_ID) return presetBaseUrl(presetId)
  return effectiveApiBase(config, agent)
}

const normalBase = (url: string) => url.trim().replace(/\/+$/, '')

export interface SaveDrafts {
  presetId: string
  base: string
  key: string
}

// Only what changed, in the order authMethods, selectedProviders, apiKeys, apiBase; each value is
// the whole new map built from the configuration held. An empty key never removes a stored one.
export function buildSaveUpdate(config: Config, agent: string, drafts: SaveDrafts): Record<string, unknown> {
  const update: Record<string, unknown> = {}
  const key = drafts.key.trim()
  const base = drafts.base.trim()
  const w = effectiveApiBase(config, agent)

  if (configuredMethod(config, agent) !== 'api') update.authMethods = { ...mapOf(config, 'authMethods'), [agent]: 'api' }

  if (agent === 'claude') {
    const preset = drafts.presetId
    if (preset !== textIn(mapOf(config, 'selectedProviders'), 'claude')) {
      update.selectedProviders = { ...mapOf(config, 'selectedProviders'), claude: preset }
    }
    if (key !== '' && key !== storedKey(config, 'claude', preset).trim()) {
      const stored = mapOf(config, 'apiKeys').claude
      update.apiKeys = { ...mapOf(config, 'apiKeys'), claude: { ...(isRecord(stored) ? stored : {}), [preset]: key } }
    }
    if (preset === CUSTOM_PRESET_ID && base !== '' && normalBase(base) !== normalBase(w)) {
      update.apiBase = { ...mapOf(config, 'apiBase'), claude: base }
    }
  } else {
    if (key !== '' && key !== storedKey(config, agent).trim()) update.apiKeys = { ...mapOf(config, 'apiKeys'), [agent]: key }
    if (base !== '' && normalBase(base) !== normalBase(w)) update.apiBase = { ...mapOf(config, 'apiBase'), [agent]: base }
  }
  return update
}

export function defaultOptionsOf(config: Config): Record<string, Record<string, unknown>> {
  const all = mapOf(config, 'defaultConfigOptions')
  const out: Record<string, Record<string, unknown>> = {}
  for (const [agent, options] of Object.entries(all)) if (isRecord(options)) out[agent] = options
  return out
}

// The new defaultConfigOptions after removing one chip; undefined when nothing is left.
export function withoutDefaultOption(config: Config, agent: string, option: string): Record<string, unknown> | undefined {
  const all = { ...mapOf(config, 'defaultConfigOptions') }
  const entry = isRecord(all[agent]) ? { ...(all[agent] as Record<string, unknown>) } : {}
  delete entry[option]
  if (Object.keys(entry).length === 0) delete all[agent]
  else all[agent] = entry
  return Object.keys(all).length === 0 ? undefined : all
}

export function optionValueText(value: unknown): string {
  if (typeof value === 'string') return value
  try {
    return JSON.stringify(value) ?? String(value)
  } catch {
    return String(value)
  }
}
