import { describe, expect, it } from 'vitest'
import {
  credentialsComplete,
  formFromSpeech,
  llmWith,
  speechForCredentials,
  speechForGlobalVoice,
  speechForLanguage,
  speechForProvider,
} from './speechSettings'

const STORED = { provider: 'local', localModelId: 'tiny', languageHint: 'en', globalVoiceHotkey: 'control+KeyD', globalVoiceMode: 'push-to-talk' }

describe('speech section writes', () => {
  it.each([
    ['Disabled with global voice off drops the section', { ...STORED, globalVoiceEnabled: false }, '_disabled', undefined],
    [
      'Disabled with global voice on drops only the provider',
      { ...STORED, globalVoiceEnabled: true },
      '_disabled',
      { localModelId: 'tiny', languageHint: 'en', globalVoiceHotkey: 'control+KeyD', globalVoiceMode: 'push-to-talk', globalVoiceEnabled: true },
    ],
    ['a provider adds the send mode "direct"', {}, 'soniox', { provider: 'soniox', sendMode: 'direct' }],
    ['a stored send mode stays', { sendMode: 'edit' }, 'local', { sendMode: 'edit', provider: 'local' }],
  ])('%s', (_name, stored, choice, expected) => {
    expect(speechForProvider(stored, choice)).toEqual(expected)
  })

  it("Save & Connect trims the form's credentials, removes empty ones and keeps the other providers'", () => {
    const stored = { provider: 'local', elevenlabsApiKey: 'old', sonioxApiKey: 'keep', volcengineAppId: 'app' }
    const form = { ...formFromSpeech(stored), provider: 'volcengine' as const, volcengineAppId: '  ', volcengineAccessToken: ' tok ' }
    expect(credentialsComplete(form)).toBe(false)
    expect(speechForCredentials(stored, form)).toEqual({
      provider: 'volcengine',
      sendMode: 'direct',
      elevenlabsApiKey: 'old',
      sonioxApiKey: 'keep',
      volcengineAccessToken: 'tok',
    })
    const eleven = { ...formFromSpeech(stored), provider: 'elevenlabs' as const, elevenlabsApiKey: ' sk_new ' }
    expect(credentialsComplete(eleven)).toBe(true)
    expect(speechForCredentials(stored, eleven)).toMatchObject({ provider: 'elevenlabs', elevenlabsApiKey: 'sk_new', sonioxApiKey: 'keep' })
    expect(credentialsComplete({ ...eleven, provider: 'local' })).toBe(false)
  })

  it('the language hint: a code, or none for automatic detection', () => {
    expect(speechForLanguage({ provider: 'local' }, 'ja')).toEqual({ provider: 'local', languageHint: 'ja' })
    expect(speechForLanguage(STORED, '_auto')).not.toHaveProperty('languageHint')
  })

  it.each([
    ['off keeps the stored hotkey and mode', { enabled: false }, { ...STORED, globalVoiceEnabled: false }],
    [
      "on writes the form's hotkey and mode",
      { enabled: true },
      { ...STORED, globalVoiceEnabled: true, globalVoiceHotkey: 'shift+alt+KeyV', globalVoiceMode: 'toggle' },
    ],
    [
      'a blank hotkey becomes the default',
      { hotkey: '  ' },
      { ...STORED, globalVoiceEnabled: true, globalVoiceHotkey: 'alt+shift+v', globalVoiceMode: 'toggle' },
    ],
    ['a mode change', { mode: 'push-to-talk' }, { ...STORED, globalVoiceEnabled: true, globalVoiceHotkey: 'shift+alt+KeyV', globalVoiceMode: 'push-to-talk' }],
  ])('global voice: %s', (_name, change, expected) => {
    const form = { ...formFromSpeech(STORED), globalVoiceEnabled: true, globalVoiceHotkey: ' shift+alt+KeyV ', globalVoiceMode: 'toggle' }
    expect(speechForGlobalVoice(STORED, form, change)).toEqual({ ...expected, globalVoiceHotkey: expected.globalVoiceHotkey.trim() })
  })

  it('post-processing and titles switch the local model on with its default id', () => {
    expect(llmWith({}, 'asrPostProcess', false)).toEqual({ enabled: true, modelId: 'qwen3-0.6b-q8_0', asrPostProcess: false })
    expect(llmWith({ modelId: 'm', autoTitle: true }, 'asrPostProcess', true)).toEqual({ enabled: true, modelId: 'm', autoTitle: true, asrPostProcess: true })
  })

  it('the form reads wrong-typed values as their defaults', () => {
    expect(formFromSpeech({ provider: 'whisper', languageHint: 'fr', globalVoiceEnabled: 'true', globalVoiceHotkey: 3 })).toMatchObject({
      provider: '_disabled',
      language: '_auto',
      globalVoiceEnabled: false,
      globalVoiceHotkey: 'alt+shift+v',
      globalVoiceMode: 'toggle',
    })
  })
})
