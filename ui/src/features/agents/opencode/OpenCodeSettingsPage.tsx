import { Check, ChevronDown, Loader2, Settings, X } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { PasswordInput, SettingsCard } from '../../../components/settings'
import { Button, ChoiceSelect, Input, Switch, mergeClassNames } from '../../../components/ui'
import { bridge, rpcChannels } from '../../../lib/protocol'
import {
  OPENCODE_CUSTOM_PROVIDER_ID,
  openCodeDefaultModelOptions,
  openCodeProviderCatalog,
  resolveDefaultModelSelection,
  type OpenCodeProvider,
} from '../../../lib/modelPresets'
import { appStore, errorMessage, updateConfigBatchAsync, useAgentStatus, useConfig } from '../../../store'
import { AgentPageHeader, shownStatus } from '../AgentPageHeader'
import { useTransportMode } from '../../../lib/transport'
import { OpenCodeAuthCodeDialog } from './OpenCodeAuthCodeDialog'
import {
  baseLeft,
  baseMissing,
  defaultModelChosen,
  effectiveKeys,
  fingerprint,
  IDLE_TEST,
  initialDrafts,
  keyLeft,
  modelChosen,
  modelMissing,
  OPENCODE_AUTO_MODEL,
  providerEnabled,
  sessionOptionChosen,
  storedDefaultModel,
  storedKeys,
  storedSessionOption,
  switchedOff,
  testOutcome,
  UNSET,
  type Drafts,
  type TestState,
  type Writes,
} from './opencodeRules'
import { useOpenCodeAuth } from './useOpenCodeAuth'

const EFFORTS = [
  ['low', 'Low'],
  ['medium', 'Medium'],
  ['high', 'High'],
  ['xhigh', 'Xhigh'],
  ['max', 'Max'],
] as const

const fieldId = (kind: 'key' | 'model' | 'base', provider: string) => `opencode-${kind}-${provider}`
const focusField = (kind: 'key' | 'model' | 'base', provider: string) => document.getElementById(fieldId(kind, provider))?.focus()
type Flags = Record<string, boolean>

export function OpenCodeSettingsPage({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation()
  const { config } = useConfig()
  const remote = useTransportMode() === 'remote'
  const record = useAgentStatus('opencode')
  const invalidKeyText = t('settings.opencode.statusPill.invalidKey')
  const { auth, signIn, setSignIn, refresh } = useOpenCodeAuth(invalidKeyText)

  // Drafts are rebuilt whenever a configuration with other keys, defaults or bases arrives.
  const draftSig = JSON.stringify([config?.apiKeys ?? null, config?.opencodeProviderDefaults ?? null, config?.apiBases ?? null])
  const [draftSeen, setDraftSeen] = useState(draftSig)
  const [drafts, setDrafts] = useState<Drafts>(() => initialDrafts(config))
  let current = drafts
  if (draftSeen !== draftSig) {
    current = initialDrafts(config)
    setDraftSeen(draftSig)
    setDrafts(current)
  }
  const [baseTouched, setBaseTouched] = useState<Flags>({})
  const [advanced, setAdvanced] = useState<Flags>({})
  const [tests, setTests] = useState<Record<string, TestState>>({})

  const keys = effectiveKeys(config, current.keys)
  const prints: Record<string, string> = {}
  for (const p of openCodeProviderCatalog) prints[p.id] = fingerprint(p, keys[p.id] ?? '', current.bases[p.id] ?? '', current.models[p.id] ?? '')
  const printSig = JSON.stringify(prints)
  const [printsSeen, setPrintsSeen] = useState(printSig)
  if (printsSeen !== printSig) {
    const before = JSON.parse(printsSeen) as Record<string, string>
    setPrintsSeen(printSig)
    setTests((all) => {
      const next = { ...all }
      for (const id of Object.keys(prints)) if (before[id] !== prints[id] && next[id]) next[id] = IDLE_TEST
      return next
    })
  }
  // What a test answer is checked against: the latest request per provider and the fingerprints now.
  const latestTest = useRef<Record<string, number>>({})
  const testCounter = useRef(0)
  const printsNow = useRef(prints)
  useEffect(() => {
    printsNow.current = prints
  })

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

  const setDraft = (kind: keyof Drafts, id: string, value: string) => {
    setDrafts((d) => ({ ...d, [kind]: { ...d[kind], [id]: value } }))
  }

  // An edit drops the answer of a running test at once.
  const editForTest = (id: string) => {
    latestTest.current[id] = ++testCounter.current
    setTests((all) => (all[id] && all[id].status !== 'idle' ? { ...all, [id]: IDLE_TEST } : all))
  }

  // The key and base fields of a row: an edit also drops a running test's answer.
  const draftField = (kind: 'keys' | 'bases', p: OpenCodeProvider, label: string, onLeave: () => void) => ({
    id: fieldId(kind === 'keys' ? 'key' : 'base', p.id),
    'aria-label': `${p.displayName} ${label}`,
    value: current[kind][p.id] ?? '',
    onChange: (e: { target: { value: string } }) => {
      editForTest(p.id)
      setDraft(kind, p.id, e.target.value)
    },
    onBlur: onLeave,
  })

  const leaveKey = (p: OpenCodeProvider) => {
    const outcome = keyLeft(config, p, current.keys[p.id] ?? '', current.models[p.id] ?? '')
    if (outcome.kind === 'restore') setDraft('keys', p.id, outcome.key)
    else void write(outcome.updates, { clearMarker: true, refreshAuth: true })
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
      if (storedKeys(config)[p.id]) void write(switchedOff(config, p), { clearMarker: true, refreshAuth: true })
      return
    }
    if (!keys[p.id]) focusField('key', p.id)
    else if (p.modelInputFreeForm && (current.models[p.id] ?? '').trim() === '') focusField('model', p.id)
    else if (p.id === OPENCODE_CUSTOM_PROVIDER_ID && (current.bases[p.id] ?? '').trim() === '') {
      setBaseTouched((b) => ({ ...b, [p.id]: true }))
      focusField('base', p.id)
    }
  }

  const runTest = async (p: OpenCodeProvider) => {
    const key = (keys[p.id] ?? '').trim()
    if (!key) return
    const base = (current.bases[p.id] ?? '').trim()
    const print = fingerprint(p, key, base, current.models[p.id] ?? '')
    const id = ++testCounter.current
    latestTest.current[p.id] = id
    setTests((all) => ({ ...all, [p.id]: { status: 'testing', message: '' } }))
    const current_ = () => latestTest.current[p.id] === id && printsNow.current[p.id] === print
    try {
      const answer = await bridge.invoke(rpcChannels.config.testOpenCodeProvider, { providerId: p.id, apiKey: key, ...(base ? { baseURL: base } : {}) })
      if (!current_()) return
      const outcome = testOutcome(answer)
      setTests((all) => ({
        ...all,
        [p.id]: outcome.ok ? { status: 'ok', message: '' } : { status: 'fail', message: t(outcome.key, { code: outcome.code }) },
      }))
    } catch (error) {
      if (current_()) setTests((all) => ({ ...all, [p.id]: { status: 'fail', message: errorMessage(error) } }))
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
    <div className="space-y-4" data-settings-tab="agents" data-opencode-page="">
      <AgentPageHeader agent="opencode" status={status} label={statusLabel} description={t('settings.opencode.description')} onBack={onBack} />

      {!remote ? (
        <SettingsCard title={t('settings.opencode.login.title')} description={t('settings.opencode.login.body')}>
          <p className="text-xs text-muted-foreground">{t('settings.opencode.login.kovaOwnedSession')}</p>
          <div className="flex gap-2">
            <Button disabled={loggingIn} onClick={startSignIn} data-opencode-sign-in="">
              {loggingIn ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden /> : auth.hasOAuth ? <Check className="h-4 w-4" aria-hidden /> : null}
              {loggingIn
                ? t('settings.opencode.login.button.inProgress')
                : auth.hasOAuth
                  ? t('settings.opencode.login.button.loggedIn')
                  : t('settings.opencode.login.button.idle')}
            </Button>
            {loggingIn ? (
              <Button variant="outline" onClick={cancelSignIn}>
                {t('settings.aiProvider.cancelLogin')}
              </Button>
            ) : null}
          </div>
          {failure ? (
            <p role="alert" className="text-sm text-destructive">
              {`${t('settings.opencode.pasteModal.errorPrefix')} ${failure}`}
            </p>
          ) : null}
        </SettingsCard>
      ) : null}

      <div ref={providersSection}>
        <SettingsCard title={t('settings.opencode.providers.title')}>
          {showBanner ? (
            <div className="flex items-start gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-3" data-opencode-banner="">
              <div className="flex-1 space-y-2">
                <p className="text-sm">{t('settings.opencode.emptyState.headline')}</p>
                <div className="flex gap-2">
                  <Button size="sm" disabled={loggingIn} onClick={startSignIn}>
                    {t('settings.opencode.emptyState.cta.login')}
                  </Button>
                  <Button size="sm" variant="outline" onClick={() => providersSection.current?.scrollIntoView({ behavior: 'smooth', block: 'start' })}>
                    {t('settings.opencode.emptyState.cta.configKey')}
                  </Button>
                </div>
              </div>
              <button type="button" aria-label={t('common.close', 'Close')} onClick={() => setSignIn((s) => ({ ...s, bannerDismissed: true }))}>
                <X className="h-4 w-4" />
              </button>
            </div>
          ) : null}
          {options.length === 0 ? <p className="text-xs text-muted-foreground">{t('settings.opencode.providers.empty')}</p> : null}
          {openCodeProviderCatalog.map((p) => {
            const missingModel = modelMissing(p, keys, current)
            const missingBase = baseMissing(p, keys, current)
            const test = tests[p.id] ?? IDLE_TEST
            const isCustom = p.id === OPENCODE_CUSTOM_PROVIDER_ID
            const testDisabled = !keys[p.id] || test.status === 'testing' || (isCustom && (!(current.models[p.id] ?? '').trim() || !(current.bases[p.id] ?? '').trim()))
            return (
              <div
                key={p.id}
                data-opencode-row={p.id}
                className={mergeClassNames('space-y-2 rounded-md border border-border p-3', missingModel || missingBase ? 'border-destructive/40 bg-destructive/5 opacity-80' : '')}
              >
                <div className="flex items-center gap-2">
                  <Switch aria-label={`${p.displayName} enabled`} checked={providerEnabled(p, keys, current)} onCheckedChange={(on) => switchRow(p, on)} />
                  <Settings className="h-4 w-4 text-muted-foreground" aria-hidden />
                  <div className="min-w-0 flex-1">
                    <p className="text-sm font-medium">{p.displayName}</p>
                    <p className="font-mono text-[11px] text-muted-foreground">{p.packageId}</p>
                  </div>
                  <button
                    type="button"
                    aria-expanded={!!advanced[p.id]}
                    className="flex items-center gap-1 text-xs text-muted-foreground"
                    onClick={() => setAdvanced((a) => ({ ...a, [p.id]: !a[p.id] }))}
                  >
                    {t('settings.opencode.providers.advanced')}
                    <ChevronDown className={mergeClassNames('h-3 w-3 transition-transform', advanced[p.id] ? 'rotate-180' : '')} aria-hidden />
                  </button>
                </div>
                <div className="grid grid-cols-2 gap-2">
                  <PasswordInput placeholder="sk-..." {...draftField('keys', p, t('settings.opencode.providers.column.apiKey'), () => leaveKey(p))} />
                  <div>
                    {p.modelInputFreeForm ? (
                      <Input
                        id={fieldId('model', p.id)}
                        aria-label={`${p.displayName} ${t('settings.opencode.providers.column.defaultModel')}`}
                        placeholder={p.defaultModel ?? t('settings.opencode.providers.modelIdFreeForm.placeholder')}
                        value={current.models[p.id] ?? ''}
                        onChange={(e) => {
                          if (isCustom) editForTest(p.id)
                          setDraft('models', p.id, e.target.value)
                        }}
                        onBlur={(e) => saveModel(p, e.target.value)}
                      />
                    ) : (
                      <ChoiceSelect
                        value={current.models[p.id] ?? ''}
                        onValueChange={(v) => {
                          setDraft('models', p.id, v)
                          saveModel(p, v)
                        }}
                        choices={p.models.map((m) => ({ value: m.id, label: m.label }))}
                        id={fieldId('model', p.id)}
                        aria-label={`${p.displayName} ${t('settings.opencode.providers.column.defaultModel')}`}
                      />
                    )}
                    {/* Only with a key: a blank model is no fault of a provider that is not set up. */}
                    {missingModel ? (
                      <p className="mt-1 text-xs text-destructive">{t('settings.opencode.providers.modelIdRequired')}</p>
                    ) : null}
                  </div>
                </div>
                {isCustom ? (
                  <div>
                    <Input placeholder="https://..." {...draftField('bases', p, t('settings.opencode.providers.advanced.baseURL'), () => leaveBase(p))} />
                    {missingBase && baseTouched[p.id] ? <p className="mt-1 text-xs text-destructive">{t('settings.opencode.providers.baseUrlRequired')}</p> : null}
                  </div>
                ) : null}
                {advanced[p.id] ? (
                  <div className="space-y-2" data-opencode-advanced={p.id}>
                    {p.baseURLEditable && !isCustom ? (
                      <Input
                        placeholder={p.defaultBaseURL ?? 'https://...'}
                        {...draftField('bases', p, t('settings.opencode.providers.advanced.baseURL'), () => leaveBase(p))}
                      />
                    ) : null}
                    <div className="flex items-center gap-2">
                      <Button variant="outline" size="sm" disabled={testDisabled} onClick={() => void runTest(p)}>
                        {test.status === 'testing' ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden /> : null}
                        {test.status === 'ok' ? <Check className="h-4 w-4 text-green-600" aria-hidden /> : null}
                        {test.status === 'fail' ? <X className="h-4 w-4 text-destructive" aria-hidden /> : null}
                        {test.status === 'testing' ? t('settings.opencode.providers.testStatus.testing') : t('settings.opencode.providers.test')}
                      </Button>
                      <span aria-live="polite" className="text-xs" data-test-line={p.id}>
                        {test.status === 'testing' ? t('settings.opencode.providers.testStatus.testing') : null}
                        {test.status === 'ok' ? <span className="text-green-600">{t('settings.opencode.providers.testStatus.ok')}</span> : null}
                        {test.status === 'fail' ? <span className="text-destructive">{test.message}</span> : null}
                      </span>
                    </div>
                  </div>
                ) : null}
              </div>
            )
          })}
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

      <SettingsCard title={t('settings.opencode.sessionDefaults.title')}>
        <SessionDefault
          label={t('settings.opencode.sessionDefaults.effort.label')}
          hint={t('settings.opencode.sessionDefaults.effort.hint')}
          value={storedSessionOption(config, 'effort')}
          choices={EFFORTS.map(([v, l]) => [v, l])}
          onChoose={(v) => void write(sessionOptionChosen(config, 'effort', v))}
        />
        <SessionDefault
          label={t('settings.opencode.sessionDefaults.mode.label')}
          hint={t('settings.opencode.sessionDefaults.mode.hint')}
          value={storedSessionOption(config, 'mode')}
          choices={[
            ['build', t('settings.opencode.sessionDefaults.mode.build')],
            ['plan', t('settings.opencode.sessionDefaults.mode.plan')],
          ]}
          onChoose={(v) => void write(sessionOptionChosen(config, 'mode', v))}
        />
      </SettingsCard>
      <p className="text-xs text-muted-foreground">{t('settings.opencode.footer.projectConfigSuppressed')}</p>
      {record.status === 'error' || record.error ? (
        <div className="rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive">{record.error}</div>
      ) : null}
      {signIn.url && !remote ? (
        <OpenCodeAuthCodeDialog key={signIn.url} url={signIn.url} submitting={signIn.submitting} onSubmit={(code) => void submitCode(code)} onCancel={cancelSignIn} />
      ) : null}
    </div>
  )
}

function SessionDefault({
  label,
  hint,
  value,
  choices,
  onChoose,
}: {
  label: string
  hint: string
  value: string
  choices: ReadonlyArray<readonly [string, string]>
  onChoose: (value: string) => void
}) {
  const { t } = useTranslation()
  const known = value === UNSET || choices.some(([v]) => v === value)
  return (
    <div className="space-y-1">
      <div className="flex items-center justify-between gap-4">
        <span className="text-sm text-muted-foreground">{label}</span>
        <ChoiceSelect
          value={value}
          onValueChange={onChoose}
          choices={[
            { value: UNSET, label: t('settings.opencode.sessionDefaults.unset') },
            ...choices.map(([v, l]) => ({ value: v, label: l })),
            ...(known ? [] : [{ value, label: value }]),
          ]}
          className="w-56"
          aria-label={label}
        />
      </div>
      <p className="text-xs text-muted-foreground">{hint}</p>
    </div>
  )
}
