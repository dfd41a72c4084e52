import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import {
  AsyncActionButton,
  PasswordInput,
  SettingsCard,
  SettingsField,
  SettingsLabel,
  useSaveStatus,
  type SettingsTabProps,
} from '../../../components/settings'
import { Button, ChoiceSelect, Input, Switch, mergeClassNames } from '../../../components/ui'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { useConfig } from '../../../store/useConfig'
import { useAppStore } from '../../../store/hooks'
import type { AppState } from '../../../store/storeTypes'
import { HotkeyRecorder } from '../dictation/HotkeyRecorder'
import { LocalSpeechModels } from '../localModels/LocalSpeechModels'
import {
  AUTO_LANGUAGE,
  NO_PROVIDER,
  asSection,
  credentialsComplete,
  formFromSpeech,
  llmWith,
  speechForCredentials,
  speechForGlobalVoice,
  speechForLanguage,
  speechForProvider,
  storedProvider,
  type GlobalVoiceChange,
  type SpeechForm,
} from '../speechSettings'
import { llmBlockedText, useBackendIdentity, useLlmStatus } from '../localModels/useLlmStatus'
import { useLocalSpeechModels } from '../localModels/useLocalSpeechModels'

const PROVIDER_OPTIONS = [
  [NO_PROVIDER, 'voice.disabled'],
  ['local', 'voice.whisperLocal'],
  ['elevenlabs', 'voice.elevenlabs'],
  ['soniox', 'voice.soniox'],
  ['volcengine', 'voice.volcengine'],
] as const

const LANGUAGE_OPTIONS = [
  [AUTO_LANGUAGE, 'voice.autoDetect'],
  ['zh', 'voice.chinese'],
  ['en', 'voice.english'],
  ['ja', 'voice.japanese'],
] as const

const selectLocalSidecarError = (s: AppState) => s.ui.localSidecarError

export function VoiceSettingsTab({ setActiveTab }: SettingsTabProps) {
  const { t } = useTranslation()
  const { config, updateConfig, updateConfigAsync } = useConfig()
  const speech = asSection(config?.speech)
  const llm = asSection(config?.llm)
  const identity = useBackendIdentity()
  const localSidecarError = useAppStore(selectLocalSidecarError)
  const { status: llmStatus } = useLlmStatus(identity.key)
  const providerStatus = useSaveStatus()
  const languageStatus = useSaveStatus()
  const globalStatus = useSaveStatus()
  const postStatus = useSaveStatus()

  // The form follows every new speech section; typed credentials live here until saved.
  const [form, setForm] = useState<SpeechForm>(() => formFromSpeech(speech))
  const [formBase, setFormBase] = useState(speech)
  if (formBase !== speech) {
    setFormBase(speech)
    setForm(formFromSpeech(speech))
  }

  const models = useLocalSpeechModels({ remote: identity.remote, speech, llm, provider: form.provider })

  const chooseProvider = (choice: string) => {
    const before = storedProvider(speech)
    setForm((f) => ({ ...f, provider: choice as SpeechForm['provider'] }))
    updateConfig('speech', speechForProvider(speech, choice))
    providerStatus.trigger()
    if (choice === 'local') models.startSelected()
    if (before === 'local' && choice !== 'local') {
      bridge.invoke(rpcChannels.speech.whisperStop).catch(() => {})
      bridge.invoke(rpcChannels.speech.qwenAsrStop).catch(() => {})
    }
  }

  const chooseLanguage = (choice: string) => {
    setForm((f) => ({ ...f, language: choice }))
    updateConfig('speech', speechForLanguage(speech, choice))
    languageStatus.trigger()
  }

  const changeGlobal = (change: GlobalVoiceChange) => {
    setForm((f) => ({
      ...f,
      ...('enabled' in change ? { globalVoiceEnabled: change.enabled } : {}),
      ...('hotkey' in change ? { globalVoiceHotkey: change.hotkey } : {}),
      ...('mode' in change ? { globalVoiceMode: change.mode } : {}),
    }))
    updateConfig('speech', speechForGlobalVoice(speech, form, change))
    globalStatus.trigger()
  }

  const field = (key: keyof SpeechForm) => ({
    value: String(form[key]),
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value })),
  })

  const blocked = llmBlockedText(
    identity.remote,
    llmStatus,
    t('voice.asrPostProcessRemoteCapabilityLoading', 'Checking whether this remote sidecar supports speech post-processing...'),
  )
  const modelDownloaded = llmStatus?.modelDownloaded === true
  const changePostProcess = (on: boolean) => {
    if (blocked) return
    updateConfig('llm', llmWith(llm, 'asrPostProcess', on))
    postStatus.trigger()
  }

  const saveAndConnect = (
    <AsyncActionButton
      idleLabel={t('settings.aiProvider.saveAndConnect')}
      variant="default"
      disabled={!credentialsComplete(form)}
      onClick={() => updateConfigAsync('speech', speechForCredentials(speech, form))}
    />
  )

  return (
    <div className="space-below-4" data-voice-tab="">
      <SettingsCard title={t('voice.speechInput')}>
        <SettingsField label={t('voice.asrProvider')} save={providerStatus}>
          <ChoiceSelect
            value={form.provider}
            onValueChange={chooseProvider}
            choices={PROVIDER_OPTIONS.map(([value, key]) => ({ value, label: t(key) }))}
            className="w-full"
            aria-label={t('voice.asrProvider')}
            data-voice-provider=""
          />
        </SettingsField>

        {form.provider === 'local' ? <LocalSpeechModels models={models} /> : null}

        {form.provider === 'elevenlabs' || form.provider === 'soniox' ? (
          <SettingsField label={t(form.provider === 'elevenlabs' ? 'voice.elevenlabsApiKey' : 'voice.sonioxApiKey')}>
            <div className="flex gap-2">
              <PasswordInput
                aria-label={t(form.provider === 'elevenlabs' ? 'voice.elevenlabsApiKey' : 'voice.sonioxApiKey')}
                placeholder={t(form.provider === 'elevenlabs' ? 'voice.elevenlabsPlaceholder' : 'voice.sonioxPlaceholder')}
                {...field(form.provider === 'elevenlabs' ? 'elevenlabsApiKey' : 'sonioxApiKey')}
              />
              {saveAndConnect}
            </div>
          </SettingsField>
        ) : null}

        {form.provider === 'volcengine' ? (
          <div className="space-below-2">
            <SettingsField label={t('voice.appId')}>
              <Input aria-label={t('voice.appId')} placeholder={t('voice.volcAppIdPlaceholder')} {...field('volcengineAppId')} />
            </SettingsField>
            <SettingsField label={t('voice.accessToken')}>
              <div className="flex gap-2">
                <PasswordInput aria-label={t('voice.accessToken')} placeholder={t('voice.accessTokenPlaceholder')} {...field('volcengineAccessToken')} />
                {saveAndConnect}
              </div>
            </SettingsField>
          </div>
        ) : null}

        {form.provider !== NO_PROVIDER ? (
          <SettingsField label={t('voice.languageHint')} save={languageStatus} help={t('voice.languageHintHelp')}>
            <ChoiceSelect
              value={form.language}
              onValueChange={chooseLanguage}
              choices={LANGUAGE_OPTIONS.map(([value, key]) => ({ value, label: t(key) }))}
              className="w-full"
              aria-label={t('voice.languageHint')}
            />
          </SettingsField>
        ) : null}
      </SettingsCard>

      <SettingsCard title={t('voice.globalVoiceInput')} description={t('voice.globalVoiceDesc')}>
        {localSidecarError ? (
          <p role="alert" className="text-sm text-destructive" data-local-sidecar-error="">
            {localSidecarError}
          </p>
        ) : null}
        {identity.remote ? (
          <p className="text-sm text-muted-foreground" data-global-voice-remote="">
            {t('voice.globalVoiceRemoteMode', 'Global voice hotkeys are a desktop-local feature and are unavailable while connected to a remote sidecar.')}
          </p>
        ) : (
          <>
            <div className="flex items-center justify-between gap-4">
              <SettingsLabel htmlFor="global-voice-enabled" save={globalStatus}>
                {t('voice.globalVoiceEnable')}
              </SettingsLabel>
              <Switch
                id="global-voice-enabled"
                data-global-voice-switch=""
                checked={form.globalVoiceEnabled}
                onCheckedChange={(enabled) => changeGlobal({ enabled })}
              />
            </div>
            {form.globalVoiceEnabled && form.provider === NO_PROVIDER ? <p className="text-xs text-amber-600">{t('voice.globalVoiceNoProvider')}</p> : null}
            {form.globalVoiceEnabled ? (
              <>
                <SettingsField label={t('voice.globalVoiceHotkey')}>
                  <HotkeyRecorder value={form.globalVoiceHotkey} onChange={(hotkey) => changeGlobal({ hotkey })} />
                </SettingsField>
                <SettingsField
                  label={t('voice.globalVoiceMode', 'Voice Mode')}
                  help={
                    form.globalVoiceMode === 'push-to-talk'
                      ? t('voice.modePushToTalkDesc', 'Hold hotkey to record, release to stop and transcribe')
                      : t('voice.modeToggleDesc', 'Press hotkey to start, press again to stop and transcribe')
                  }
                >
                  <div className="flex gap-2">
                    {(
                      [
                        ['toggle', 'voice.modeToggle', 'Toggle'],
                        ['push-to-talk', 'voice.modePushToTalk', 'Push to Talk'],
                      ] as const
                    ).map(([mode, key, fallback]) => (
                      <Button
                        key={mode}
                        size="sm"
                        data-voice-mode={mode}
                        variant={form.globalVoiceMode === mode ? 'default' : 'outline'}
                        aria-pressed={form.globalVoiceMode === mode}
                        onClick={() => changeGlobal({ mode })}
                      >
                        {t(key, fallback)}
                      </Button>
                    ))}
                  </div>
                </SettingsField>
              </>
            ) : null}
          </>
        )}
      </SettingsCard>

      {form.provider !== NO_PROVIDER ? (
        <SettingsCard title={t('voice.asrPostProcess', 'Speech Post-Processing')}>
          <div className="flex items-start justify-between gap-4">
            <div className="min-w-0 space-below-1">
              <SettingsLabel htmlFor="asr-post-process" save={postStatus}>
                {t('voice.asrPostProcessToggle', 'Auto-add punctuation')}
              </SettingsLabel>
              <p className="text-xs text-muted-foreground">{t('voice.asrPostProcessDesc', 'Use local AI to add punctuation and fix recognition errors')}</p>
              {blocked ? (
                <p className="text-xs text-amber-600" data-post-process-blocked="">
                  {blocked}
                </p>
              ) : !modelDownloaded ? (
                <button type="button" className="cursor-pointer text-xs text-primary hover:underline" onClick={() => setActiveTab?.('llm')}>
                  {t('voice.downloadModel', 'Download local model to enable →')}
                </button>
              ) : null}
            </div>
            <span title={blocked ?? undefined}>
              <Switch
                id="asr-post-process"
                data-post-process-switch=""
                className={mergeClassNames(blocked ? 'opacity-60' : '')}
                checked={llm.asrPostProcess === true && !blocked}
                disabled={!modelDownloaded || blocked !== null}
                onCheckedChange={changePostProcess}
              />
            </span>
          </div>
        </SettingsCard>
      ) : null}
    </div>
  )
}
