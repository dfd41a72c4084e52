import { useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { SettingsCard } from '../../../components/settings'
import { ChoiceSelect } from '../../../components/ui'
import { bridge, rpcChannels } from '../../../lib/protocol'
import {
  OPENCODE_CUSTOM_PROVIDER_ID,
  openCodeDefaultModelOptions,
  openCodeProviderCatalog,
  resolveDefaultModelSelection,
  type OpenCodeProvider,
} from '../../../lib/modelPresets'
import { useTransportMode } from '../../../lib/transport'
import { appStore, errorMessage, updateConfigBatchAsync, useAgentStatus, useConfig } from '../../../store'
import { AgentPageHeader, shownStatus } from '../AgentPageHeader'
import { OpenCodeAuthCodeDialog } from './OpenCodeAuthCodeDialog'
import { focusField } from './openCodeFields'
import { OpenCodeProviderRow } from './OpenCodeProviderRow'
import { OpenCodeSessionDefaults } from './OpenCodeSessionDefaults'
import { OpenCodeSetupBanner } from './OpenCodeSetupBanner'
import { OpenCodeSignInCard } from './OpenCodeSignInCard'
import {
  baseLeft,
  defaultModelChosen,
  keyLeft,
  modelChosen,
  OPENCODE_AUTO_MODEL,
  sessionOptionChosen,
  storedDefaultModel,
  storedKeys,
  storedSessionOption,
  switchedOff,
  type Writes,
} from './opencodeRules'
import { useOpenCodeAuth } from './useOpenCodeAuth'
import { useOpenCodeDrafts } from './useOpenCodeDrafts'
import { useProviderTests } from './useProviderTests'

type Flags = Record<string, boolean>

export function OpenCodeSettingsPage({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation()
  const { config } = useConfig()
  const remote = useTransportMode() === 'remote'
  const record = useAgentStatus('opencode')
  const invalidKeyText = t('settings.opencode.statusPill.invalidKey')
  const { auth, signIn, setSignIn, refresh } = useOpenCodeAuth(invalidKeyText)
  const { drafts: current, setDraft, keys } = useOpenCodeDrafts(config)
  const { testOf, editForTest, runTest } = useProviderTests(keys, current, t)
  const [baseTouched, setBaseTouched] = useState<Flags>({})
  const [advanced, setAdvanced] = useState<Flags>({})

  const write = async (updates: Writes, after?: { clearMarker?: boolean; refreshAuth?: boolean }) => {
    try {
      await updateConfigBatchAsync(updates)
    } catch (error) {
      console.error('Failed to save OpenCode settings:', error)
      return
    }
    if (after?.clearMarker) appStore.actions.clearLoginRequired('opencode')
    if (after?.refreshAuth) refresh()
  }

  // Providers whose key went out since the configuration last showed it: switching such a row off
  // must undo that write too (the switch's click leaves the key field first, which sends the key).
  const keySent = useRef<Flags>({})

  const leaveKey = (p: OpenCodeProvider) => {
    const outcome = keyLeft(config, p, current.keys[p.id] ?? '', current.models[p.id] ?? '')
    if (outcome.kind === 'restore') setDraft('keys', p.id, outcome.key)
    else {
      keySent.current[p.id] = true
      void write(outcome.updates, { clearMarker: true, refreshAuth: true })
    }
  }

  const saveModel = (p: OpenCodeProvider, value: string) => {
    const updates = modelChosen(config, p, value, keys)
    if (updates) void write(updates)
  }

  const leaveBase = (p: OpenCodeProvider) => {
    setBaseTouched((b) => ({ ...b, [p.id]: true }))
    const updates = baseLeft(config, p, current.bases[p.id] ?? '')
    if (updates) void write(updates, { clearMarker: true })
  }

  const switchRow = (p: OpenCodeProvider, on: boolean) => {
    if (!on) {
      setDraft('keys', p.id, '')
      // Sent after the key's own write, so the backend applies it last.
      if (storedKeys(config)[p.id] || keySent.current[p.id]) void write(switchedOff(config, p), { clearMarker: true, refreshAuth: true })
      keySent.current[p.id] = false
      return
    }
    if (!keys[p.id]) focusField('key', p.id)
    else if (p.modelInputFreeForm && (current.models[p.id] ?? '').trim() === '') focusField('model', p.id)
    else if (p.id === OPENCODE_CUSTOM_PROVIDER_ID && (current.bases[p.id] ?? '').trim() === '') {
      setBaseTouched((b) => ({ ...b, [p.id]: true }))
      focusField('base', p.id)
    }
  }

  const loggingIn = auth.isLoginInProgress || record.loginStatus === 'logging_in'
  const startSignIn = () => {
    setSignIn((s) => ({ ...s, localError: null, needsAuth: null, bannerDismissed: false }))
    record.loginAgent()
    refresh()
  }
  const cancelSignIn = () => {
    record.cancelLogin()
    setSignIn((s) => ({ ...s, url: null, submitting: false }))
  }
  const submitCode = async (code: string) => {
    setSignIn((s) => ({ ...s, submitting: true, localError: null }))
    try {
      await bridge.invoke(rpcChannels.config.sendOpenCodeAuthCode, { code })
    } catch (error) {
      setSignIn((s) => ({ ...s, url: null, submitting: false, localError: errorMessage(error) }))
    }
  }

  const options = openCodeDefaultModelOptions(openCodeProviderCatalog, keys, current.models, current.bases)
  const selection = resolveDefaultModelSelection(storedDefaultModel(config) ?? OPENCODE_AUTO_MODEL, options)
  const providersSection = useRef<HTMLDivElement>(null)
  const failure = signIn.localError ?? record.loginError ?? null
  const showBanner = !remote && !signIn.bannerDismissed && (signIn.needsAuth !== null || (!auth.hasOAuth && !auth.hasAnyProviderKey))
  const status = shownStatus(record)
  const statusLabel = record.status === 'installing' && record.statusMessage ? record.statusMessage : undefined

  return (
    <div className="space-below-4" data-settings-tab="agents" data-opencode-page="">
      <AgentPageHeader agent="opencode" status={status} label={statusLabel} description={t('settings.opencode.description')} onBack={onBack} />

      {!remote ? <OpenCodeSignInCard loggingIn={loggingIn} signedIn={auth.hasOAuth} failure={failure} onSignIn={startSignIn} onCancel={cancelSignIn} /> : null}

      <div ref={providersSection}>
        <SettingsCard title={t('settings.opencode.providers.title')}>
          {showBanner ? (
            <OpenCodeSetupBanner
              loggingIn={loggingIn}
              onSignIn={startSignIn}
              onConfigureKey={() => providersSection.current?.scrollIntoView({ behavior: 'smooth', block: 'start' })}
              onDismiss={() => setSignIn((s) => ({ ...s, bannerDismissed: true }))}
            />
          ) : null}
          {options.length === 0 ? <p className="text-xs text-muted-foreground">{t('settings.opencode.providers.empty')}</p> : null}
          {openCodeProviderCatalog.map((p) => (
            <OpenCodeProviderRow
              key={p.id}
              provider={p}
              keys={keys}
              drafts={current}
              test={testOf(p.id)}
              advancedOpen={!!advanced[p.id]}
              baseTouched={!!baseTouched[p.id]}
              onSwitch={(on) => switchRow(p, on)}
              onToggleAdvanced={() => setAdvanced((a) => ({ ...a, [p.id]: !a[p.id] }))}
              onDraft={(kind, value) => setDraft(kind, p.id, value)}
              onEditForTest={() => editForTest(p.id)}
              onLeaveKey={() => leaveKey(p)}
              onSaveModel={(value) => saveModel(p, value)}
              onLeaveBase={() => leaveBase(p)}
              onTest={() => void runTest(p)}
            />
          ))}
        </SettingsCard>
      </div>

      <SettingsCard title={t('settings.opencode.defaultModel.label')}>
        <ChoiceSelect
          value={selection.value}
          onValueChange={(v) => void write(defaultModelChosen(config, v))}
          choices={[{ value: OPENCODE_AUTO_MODEL, label: t('settings.opencode.defaultModel.auto') }, ...selection.options]}
          aria-label={t('settings.opencode.defaultModel.label')}
        />
      </SettingsCard>

      <OpenCodeSessionDefaults
        effort={storedSessionOption(config, 'effort')}
        mode={storedSessionOption(config, 'mode')}
        onChoose={(option, v) => void write(sessionOptionChosen(config, option, v))}
      />
      <p className="text-xs text-muted-foreground">{t('settings.opencode.footer.projectConfigSuppressed')}</p>
      {record.status === 'error' || record.error ? (
        <div className="rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive">{record.error}</div>
      ) : null}
      {signIn.url && !remote ? (
        <OpenCodeAuthCodeDialog
          key={signIn.url}
          url={signIn.url}
          submitting={signIn.submitting}
          onSubmit={(code) => void submitCode(code)}
          onCancel={cancelSignIn}
        />
      ) : null}
    </div>
  )
}
