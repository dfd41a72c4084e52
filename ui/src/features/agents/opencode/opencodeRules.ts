// The OpenCode page's reading of the configuration and the writes each field makes.
import { normalizeKeyInput } from '../../../components/settings'
import {
  effectiveProviderModel,
  OPENCODE_AUTO_MODEL,
  OPENCODE_CUSTOM_PROVIDER_ID,
  openCodeProviderCatalog,
  type OpenCodeProvider,
} from '../../../lib/modelPresets'

export const UNSET = '__unset__'
export { OPENCODE_AUTO_MODEL }

export type Config = Record<string, unknown> | null | undefined
export type TextMap = Record<string, string>

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)
const topMap = (config: Config, key: string): Record<string, unknown> => (config && isRecord(config[key]) ? (config[key] as Record<string, unknown>) : {})

function texts(v: unknown): TextMap {
  const out: TextMap = {}
  if (isRecord(v)) for (const [k, value] of Object.entries(v)) if (typeof value === 'string') out[k] = value
  return out
}

export const storedKeys = (config: Config): TextMap => texts(topMap(config, 'apiKeys').opencode)
export const storedBases = (config: Config): TextMap => texts(topMap(config, 'apiBases').opencode)
export const storedModels = (config: Config): TextMap => texts(topMap(config, 'opencodeProviderDefaults'))

export function storedDefaultModel(config: Config): string | undefined {
  const v = topMap(config, 'defaultModels').opencode
  return typeof v === 'string' ? v : undefined
}

export function storedSessionOption(config: Config, option: 'effort' | 'mode'): string {
  const entry = topMap(config, 'defaultConfigOptions').opencode
  const v = isRecord(entry) ? entry[option] : undefined
  return v === undefined || v === null ? UNSET : String(v)
}

const get = (map: TextMap, id: string) => (Object.hasOwn(map, id) ? map[id] : '')

export interface Drafts {
  keys: TextMap
  models: TextMap
  bases: TextMap
}

export function initialDrafts(config: Config): Drafts {
  const keys = storedKeys(config)
  const bases = storedBases(config)
  const models = storedModels(config)
  const drafts: Drafts = { keys: {}, models: {}, bases: {} }
  for (const p of openCodeProviderCatalog) {
    drafts.keys[p.id] = get(keys, p.id)
    drafts.models[p.id] = effectiveProviderModel(p, models)
    drafts.bases[p.id] = get(bases, p.id) || p.defaultBaseURL || ''
  }
  return drafts
}

// The stored key map with every catalogue provider's entry taken from its cleaned draft.
export function effectiveKeys(config: Config, keyDrafts: TextMap): TextMap {
  const out = { ...storedKeys(config) }
  for (const p of openCodeProviderCatalog) {
    const key = normalizeKeyInput(get(keyDrafts, p.id))
    if (key) out[p.id] = key
    else delete out[p.id]
  }
  return out
}

const isCustom = (p: OpenCodeProvider) => p.id === OPENCODE_CUSTOM_PROVIDER_ID

export function modelMissing(p: OpenCodeProvider, keys: TextMap, drafts: Drafts): boolean {
  return p.modelInputFreeForm && get(keys, p.id) !== '' && get(drafts.models, p.id).trim() === ''
}

export function baseMissing(p: OpenCodeProvider, keys: TextMap, drafts: Drafts): boolean {
  return isCustom(p) && get(keys, p.id) !== '' && get(drafts.bases, p.id).trim() === ''
}

export function providerEnabled(p: OpenCodeProvider, keys: TextMap, drafts: Drafts): boolean {
  return get(keys, p.id) !== '' && !modelMissing(p, keys, drafts) && !baseMissing(p, keys, drafts)
}

export function fingerprint(p: OpenCodeProvider, key: string, base: string, model: string): string {
  return JSON.stringify([key.trim(), base.trim(), isCustom(p) ? model.trim() : ''])
}

const noSlash = (s: string) => s.trim().replace(/\/+$/, '')

export type Writes = Record<string, unknown>

// Leaving a key field: `restore` puts the stored key back into the draft; `write` stores the new one.
export function keyLeft(
  config: Config,
  p: OpenCodeProvider,
  draft: string,
  modelDraft: string,
): { kind: 'restore'; key: string; touchModel: boolean } | { kind: 'write'; updates: Writes; touchModel: boolean } {
  const typed = normalizeKeyInput(draft)
  const stored = get(storedKeys(config), p.id)
  const touchModel = typed !== '' && p.modelInputFreeForm && modelDraft.trim() === ''
  if (typed === '' || typed === normalizeKeyInput(stored)) return { kind: 'restore', key: stored, touchModel }
  const apiKeys = topMap(config, 'apiKeys')
  return { kind: 'write', updates: { apiKeys: { ...apiKeys, opencode: { ...storedKeys(config), [p.id]: typed } } }, touchModel }
}

// Leaving or choosing a model: null when a free-form model is still needed.
export function modelChosen(config: Config, p: OpenCodeProvider, value: string, keys: TextMap): Writes | null {
  const model = value.trim()
  if (p.modelInputFreeForm && get(keys, p.id) !== '' && model === '') return null
  const defaults = { ...topMap(config, 'opencodeProviderDefaults') }
  if (model) defaults[p.id] = model
  else delete defaults[p.id]
  return { opencodeProviderDefaults: defaults }
}

export function baseLeft(config: Config, p: OpenCodeProvider, draft: string): Writes | null {
  const typed = draft.trim()
  const stored = get(storedBases(config), p.id)
  const next = typed === '' || noSlash(typed) === noSlash(p.defaultBaseURL ?? '') ? '' : typed
  if (noSlash(stored) === noSlash(next)) return null
  const bases = { ...storedBases(config) }
  if (next) bases[p.id] = next
  else delete bases[p.id]
  return { apiBases: { ...topMap(config, 'apiBases'), opencode: bases } }
}

// Switching a provider off forgets its key, base, default model and a global default naming it.
export function switchedOff(config: Config, p: OpenCodeProvider): Writes {
  const keys = { ...storedKeys(config) }
  delete keys[p.id]
  const bases = { ...storedBases(config) }
  delete bases[p.id]
  const defaults = { ...topMap(config, 'opencodeProviderDefaults') }
  delete defaults[p.id]
  const models = { ...topMap(config, 'defaultModels') }
  const global = storedDefaultModel(config)
  if (global !== undefined && global.startsWith(`${p.id}/`)) delete models.opencode
  return {
    apiKeys: { ...topMap(config, 'apiKeys'), opencode: keys },
    apiBases: { ...topMap(config, 'apiBases'), opencode: bases },
    opencodeProviderDefaults: defaults,
    defaultModels: models,
  }
}

export function defaultModelChosen(config: Config, value: string): Writes {
  const models = { ...topMap(config, 'defaultModels') }
  if (value === OPENCODE_AUTO_MODEL) delete models.opencode
  else models.opencode = value
  return { defaultModels: models }
}

export function sessionOptionChosen(config: Config, option: 'effort' | 'mode', value: string): Writes {
  const all = { ...topMap(config, 'defaultConfigOptions') }
  const entry = isRecord(all.opencode) ? { ...(all.opencode as Record<string, unknown>) } : {}
  if (value === UNSET) delete entry[option]
  else entry[option] = value
  if (Object.keys(entry).length === 0) delete all.opencode
  else all.opencode = entry
  return { defaultConfigOptions: all }
}

export type TestState = { status: 'idle' | 'testing' | 'ok' | 'fail'; message: string }
export const IDLE_TEST: TestState = { status: 'idle', message: '' }

const TEST_MESSAGES: Record<string, string> = {
  invalid_key: 'settings.opencode.providers.testStatus.invalidKey',
  network: 'settings.opencode.providers.testStatus.network',
  timeout: 'settings.opencode.providers.testStatus.timeout',
  unsupported: 'settings.opencode.providers.testStatus.unsupported',
  no_base: 'settings.opencode.providers.testStatus.noBase',
}

// A test answer as the row shows it: the text key and its values.
export function testOutcome(answer: unknown): { ok: true } | { ok: false; key: string; code?: number } {
  const a = isRecord(answer) ? answer : {}
  if (a.ok === true) return { ok: true }
  const message = typeof a.message === 'string' ? a.message : ''
  if (Object.hasOwn(TEST_MESSAGES, message)) return { ok: false, key: TEST_MESSAGES[message] }
  if (typeof a.status === 'number' && Number.isFinite(a.status)) return { ok: false, key: 'settings.opencode.providers.testStatus.http', code: a.status }
  return { ok: false, key: TEST_MESSAGES.network }
}

export interface AuthState {
  hasOAuth: boolean
  hasAnyProviderKey: boolean
  isLoginInProgress: boolean
}

export const NO_AUTH: AuthState = { hasOAuth: false, hasAnyProviderKey: false, isLoginInProgress: false }

export function readAuthState(v: unknown): AuthState | null {
  if (!isRecord(v)) return null
  return { hasOAuth: v.hasOAuth === true, hasAnyProviderKey: v.hasAnyProviderKey === true, isLoginInProgress: v.isLoginInProgress === true }
}
