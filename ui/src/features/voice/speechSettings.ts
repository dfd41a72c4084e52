// The `speech` and `llm` sections as the voice tab reads and rewrites them. Every write is the
// whole new section, built from the stored one.
import { DEFAULT_GLOBAL_HOTKEY, DEFAULT_GLOBAL_MODE } from './dictation/nativeVoiceBridge'

export type Section = Record<string, unknown>

export const PROVIDERS = ['local', 'elevenlabs', 'soniox', 'volcengine'] as const
export type Provider = (typeof PROVIDERS)[number]
export const NO_PROVIDER = '_disabled'
export const AUTO_LANGUAGE = '_auto'
export const LANGUAGE_HINTS = ['zh', 'en', 'ja'] as const
export const DEFAULT_LLM_MODEL = 'qwen3-0.6b-q8_0'
export const DEFAULT_LOCAL_SPEECH_MODEL = 'sense-voice-int8'

const NO_SECTION: Section = Object.freeze({})
// One empty object for every missing or wrong-shaped section, so a form that follows the section
// sees no change where there is none.
export const asSection = (value: unknown): Section => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Section) : NO_SECTION)
const text = (value: unknown): string => (typeof value === 'string' ? value : '')

export interface SpeechForm {
  provider: Provider | typeof NO_PROVIDER
  language: string
  elevenlabsApiKey: string
  sonioxApiKey: string
  volcengineAppId: string
  volcengineAccessToken: string
  globalVoiceEnabled: boolean
  globalVoiceHotkey: string
  globalVoiceMode: string
}

export function storedProvider(speech: Section): Provider | null {
  return (PROVIDERS as readonly string[]).includes(speech.provider as string) ? (speech.provider as Provider) : null
}

export function formFromSpeech(speech: Section): SpeechForm {
  const language = text(speech.languageHint)
  return {
    provider: storedProvider(speech) ?? NO_PROVIDER,
    language: (LANGUAGE_HINTS as readonly string[]).includes(language) ? language : AUTO_LANGUAGE,
    elevenlabsApiKey: text(speech.elevenlabsApiKey),
    sonioxApiKey: text(speech.sonioxApiKey),
    volcengineAppId: text(speech.volcengineAppId),
    volcengineAccessToken: text(speech.volcengineAccessToken),
    globalVoiceEnabled: speech.globalVoiceEnabled === true,
    globalVoiceHotkey: text(speech.globalVoiceHotkey) || DEFAULT_GLOBAL_HOTKEY,
    globalVoiceMode: text(speech.globalVoiceMode) || DEFAULT_GLOBAL_MODE,
  }
}

const withSendMode = (speech: Section) => text(speech.sendMode) || 'direct'

// The new `speech` section for a provider choice; undefined drops the whole section.
export function speechForProvider(speech: Section, choice: string): Section | undefined {
  if (choice === NO_PROVIDER) {
    if (speech.globalVoiceEnabled !== true) return undefined
    const { provider: _dropped, ...rest } = speech
    return rest
  }
  return { ...speech, provider: choice, sendMode: withSendMode(speech) }
}

const CREDENTIALS: Record<Provider, Array<keyof SpeechForm>> = {
  local: [],
  elevenlabs: ['elevenlabsApiKey'],
  soniox: ['sonioxApiKey'],
  volcengine: ['volcengineAppId', 'volcengineAccessToken'],
}

export function credentialsComplete(form: SpeechForm): boolean {
  if (form.provider === NO_PROVIDER) return false
  const keys = CREDENTIALS[form.provider]
  return keys.length > 0 && keys.every((k) => String(form[k]).trim() !== '')
}

// "Save & Connect": the provider of the form with its fields trimmed; an empty field removes its key.
export function speechForCredentials(speech: Section, form: SpeechForm): Section {
  const next: Section = { ...speech, provider: form.provider, sendMode: withSendMode(speech) }
  if (form.provider === NO_PROVIDER) return next
  for (const key of CREDENTIALS[form.provider]) {
    const value = String(form[key]).trim()
    if (value === '') delete next[key]
    else next[key] = value
  }
  return next
}

export function speechForLanguage(speech: Section, choice: string): Section {
  if (choice === AUTO_LANGUAGE) {
    const { languageHint: _dropped, ...rest } = speech
    return rest
  }
  return { ...speech, languageHint: choice }
}

export type GlobalVoiceChange = { enabled: boolean } | { hotkey: string } | { mode: string }

export function speechForGlobalVoice(speech: Section, form: SpeechForm, change: GlobalVoiceChange): Section {
  const enabled = 'enabled' in change ? change.enabled : form.globalVoiceEnabled
  const hotkey = 'hotkey' in change ? change.hotkey : form.globalVoiceHotkey
  const mode = 'mode' in change ? change.mode : form.globalVoiceMode
  if (!enabled) return { ...speech, globalVoiceEnabled: false }
  return { ...speech, globalVoiceEnabled: true, globalVoiceHotkey: hotkey.trim() || DEFAULT_GLOBAL_HOTKEY, globalVoiceMode: mode }
}

export function llmWith(llm: Section, key: 'asrPostProcess' | 'autoTitle', value: boolean): Section {
  return { ...llm, enabled: true, modelId: text(llm.modelId) || DEFAULT_LLM_MODEL, [key]: value }
}

// The selected local speech model: the current key, then the two older ones.
export function selectedLocalModel(speech: Section): string {
  return text(speech.localModelId) || text(speech.whisperModelId) || text(speech.qwenAsrModelId) || DEFAULT_LOCAL_SPEECH_MODEL
}
