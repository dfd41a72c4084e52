import { ChevronDown } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { AsyncActionButton, PasswordInput, SettingsCard, SettingsField } from '../../components/settings'
import { Button, ChoiceSelect, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, Input, mergeClassNames } from '../../components/ui'
import { openExternalUrl } from '../../lib/openExternalUrl'
import { agentDefaultApiBase, claudeProviderPresets, CUSTOM_PRESET_ID } from '../../lib/modelPresets'
import { appStore, reconnectAndRestart, updateConfigBatchAsync, useAgentStatus, useConfig } from '../../store'
import { agentDisplayName } from '../../lib/agents'
import { AgentPageHeader, shownStatus } from './AgentPageHeader'
import { buildSaveUpdate, initialBaseDraft, presetBaseUrl, selectedClaudePreset, shownMethod, storedKey, type AuthMethod } from './agentSettingsRules'
import { useTransportMode } from '../../lib/transport'

export const QODER_TOKEN_URL = 'https://qoder.com/account/integrations'
export const CODEBUDDY_PLAN_URL = 'https://www.codebuddy.ai/pricing'

const KEY_PLACEHOLDER: Record<string, string> = { claude: 'sk-ant-...' }

function WeChatLogo() {
  return (
    <svg viewBox="0 0 16 16" className="h-4 w-4" aria-hidden>
      <circle cx="6" cy="7" r="5" fill="#07C160" />
      <circle cx="11" cy="10" r="4" fill="#07C160" opacity="0.8" />
    </svg>
  )
}

function GoogleLogo() {
  return (
    <svg viewBox="0 0 16 16" className="h-4 w-4" aria-hidden>
      <circle cx="8" cy="8" r="6" fill="none" stroke="#4285F4" strokeWidth="2.5" />
    </svg>
  )
}

export function AgentSettingsPage({ agent, onBack }: { agent: string; onBack: () => void }) {
  const { t } = useTranslation()
  const { config } = useConfig()
  const remote = useTransportMode() === 'remote'
  const record = useAgentStatus(agent)
  const status = shownStatus(record)
  const shown = shownMethod(config, agent, remote)
  const isClaude = agent === 'claude'

  // Drafts follow the stored values: a change of the preset, the base or the agent resets the
  // preset and base; a change of the keys, the agent or the preset reloads the key.
  const storedPreset = isClaude ? selectedClaudePreset(config) : ''
  const baseSig = JSON.stringify([agent, config?.selectedProviders ?? null, config?.apiBase ?? null])
  const [baseSeen, setBaseSeen] = useState(baseSig)
  const [presetDraft, setPresetDraft] = useState(storedPreset)
  const [baseDraft, setBaseDraft] = useState(() => initialBaseDraft(config, agent, storedPreset))
  let preset = presetDraft
  if (baseSeen !== baseSig) {
    setBaseSeen(baseSig)
    setPresetDraft(storedPreset)
    setBaseDraft(initialBaseDraft(config, agent, storedPreset))
    preset = storedPreset
  }
  const keySig = JSON.stringify([agent, preset, config?.apiKeys ?? null])
  const [keySeen, setKeySeen] = useState(keySig)
  const [keyDraft, setKeyDraft] = useState(() => storedKey(config, agent, preset))
  if (keySeen !== keySig) {
    setKeySeen(keySig)
    setKeyDraft(storedKey(config, agent, preset))
  }

  // The method shown when the agent last became ready: a change against it reconnects on save.
  const [reference, setReference] = useState<{ status: string; method: AuthMethod | null }>(() => ({
    status: record.status,
    method: record.status === 'ready' ? shown : null,
  }))
  if (reference.status !== record.status) {
    setReference({ status: record.status, method: record.status === 'ready' ? shown : reference.method })
  }
  const referenceMethod = reference.status === record.status ? reference.method : record.status === 'ready' ? shown : reference.method
  const ready = record.status === 'ready'
  const showHint = ready && referenceMethod !== null && shown !== referenceMethod

  const chooseMethod = async (choice: AuthMethod) => {
    if (remote && choice === 'login') return
    const authMethods = config && typeof config.authMethods === 'object' && config.authMethods ? (config.authMethods as Record<string, unknown>) : {}
    try {
      await updateConfigBatchAsync({ authMethods: { ...authMethods, [agent]: choice } })
      if (choice !== shown) appStore.actions.clearLoginRequired(agent)
    } catch (error) {
      console.error('Failed to update auth method:', error)
    }
  }

  const choosePreset = (next: string) => {
    setPresetDraft(next)
    if (next !== CUSTOM_PRESET_ID) setBaseDraft(presetBaseUrl(next))
  }

  const save = async () => {
    const update = buildSaveUpdate(config, agent, { presetId: preset, base: baseDraft, key: keyDraft })
    if (Object.keys(update).length === 0) return
    await updateConfigBatchAsync(update)
    appStore.actions.clearLoginRequired(agent)
  }

  const loggingIn = record.loginStatus === 'logging_in'
  const name = agentDisplayName(agent)
  const signInLabel = loggingIn
    ? t('settings.general.loggingIn')
    : ready && referenceMethod === 'login'
      ? t('settings.aiProvider.relogin')
      : t('settings.general.loginTo', { agent: name })
  const defaultBase = Object.hasOwn(agentDefaultApiBase, agent) ? agentDefaultApiBase[agent] : ''
  const baseLocked = isClaude && preset !== CUSTOM_PRESET_ID

  const methodCard = (method: AuthMethod, title: string, description: string) => (
    <button
      type="button"
      key={method}
      data-method={method}
      aria-pressed={shown === method}
      onClick={() => void chooseMethod(method)}
      className={mergeClassNames(
        'flex-1 cursor-pointer rounded-md border p-3 text-left transition-colors',
        shown === method ? 'border-primary bg-primary/5' : 'border-border hover:bg-accent/50',
      )}
    >
      <span className="block text-sm font-medium">{title}</span>
      <span className="block text-xs text-muted-foreground">{description}</span>
    </button>
  )

  return (
    <div className="space-below-4" data-settings-tab="agents">
      <AgentPageHeader agent={agent} status={status} onBack={onBack} />
      <SettingsCard title={t('settings.aiProvider.authMethod')}>
        <div className="flex gap-2">
          {remote
            ? methodCard(
                'api',
                t('settings.aiProvider.authApi'),
                t('settings.aiProvider.authApiRemoteDesc', 'Remote sidecars use server-side API keys. Browser and CLI login stay on the sidecar host.'),
              )
            : [
                methodCard('login', t('settings.aiProvider.authLogin'), t('settings.aiProvider.authLoginDesc')),
                methodCard('api', t('settings.aiProvider.authApi'), t('settings.aiProvider.authApiDesc')),
              ]}
        </div>
        {showHint ? <p className="text-xs text-amber-600">{t('settings.aiProvider.reconnectHint')}</p> : null}

        {shown === 'login' ? (
          <div className="space-below-2" data-sign-in="">
            <div className="flex gap-2">
              {agent === 'codebuddy' ? (
                <DropdownMenu>
                  <DropdownMenuTrigger asChild disabled={loggingIn}>
                    <Button className="flex-1" disabled={loggingIn}>
                      {signInLabel}
                      <ChevronDown className="h-4 w-4" aria-hidden />
                    </Button>
                  </DropdownMenuTrigger>
                  <DropdownMenuContent>
                    <DropdownMenuItem onSelect={() => record.loginAgent('internal')}>
                      <WeChatLogo />
                      {t('settings.aiProvider.loginWeChat')}
                    </DropdownMenuItem>
                    <DropdownMenuItem onSelect={() => record.loginAgent('external')}>
                      <GoogleLogo />
                      Google / GitHub
                    </DropdownMenuItem>
                  </DropdownMenuContent>
                </DropdownMenu>
              ) : (
                <Button className="flex-1" disabled={loggingIn} onClick={() => record.loginAgent()}>
                  {signInLabel}
                </Button>
              )}
              {loggingIn ? (
                <Button variant="outline" onClick={() => record.cancelLogin()}>
                  {t('settings.aiProvider.cancelLogin')}
                </Button>
              ) : null}
            </div>
            {record.loginStatus === 'failed' ? (
              <div className="space-below-1">
                {record.loginError ? <p className="text-sm text-destructive">{record.loginError}</p> : null}
                {isClaude ? (
                  <Button variant="link" size="sm" className="h-auto px-0" onClick={() => record.loginAgentFallback()}>
                    {t('settings.aiProvider.tryFallbackLogin')}
                  </Button>
                ) : null}
              </div>
            ) : null}
          </div>
        ) : (
          <div className="space-below-3" data-api-settings="">
            {isClaude ? (
              <SettingsField id="agent-preset" label={t('settings.aiProvider.providerPreset')}>
                <ChoiceSelect
                  value={preset}
                  onValueChange={choosePreset}
                  choices={claudeProviderPresets.map((p) => ({
                    value: p.id,
                    label: p.id === CUSTOM_PRESET_ID ? t('settings.aiProvider.customBaseUrl') : p.name,
                  }))}
                  id="agent-preset"
                  aria-label={t('settings.aiProvider.providerPreset')}
                />
              </SettingsField>
            ) : null}
            {agent !== 'qoder' ? (
              <SettingsField id="agent-base" label={t('settings.aiProvider.apiBase')}>
                <Input
                  id="agent-base"
                  value={baseDraft}
                  readOnly={baseLocked}
                  className={baseLocked ? 'opacity-60' : undefined}
                  placeholder={defaultBase || 'https://...'}
                  onChange={(e) => setBaseDraft(e.target.value)}
                />
              </SettingsField>
            ) : null}
            <SettingsField id="agent-key" label={t('settings.aiProvider.apiKey')}>
              <PasswordInput id="agent-key" value={keyDraft} placeholder={KEY_PLACEHOLDER[agent] ?? 'sk-...'} onChange={(e) => setKeyDraft(e.target.value)} />
              {agent === 'qoder' ? (
                <Button variant="link" size="sm" className="h-auto px-0" onClick={() => void openExternalUrl(QODER_TOKEN_URL)}>
                  {t('settings.aiProvider.qoderTokenLink', { host: QODER_TOKEN_URL.replace(/^https?:\/\//, '') })}
                </Button>
              ) : null}
            </SettingsField>
            <AsyncActionButton idleLabel={t('settings.aiProvider.saveAndConnect')} onClick={save} />
          </div>
        )}
        {agent === 'codebuddy' ? (
          <Button variant="link" size="sm" className="h-auto px-0" onClick={() => void openExternalUrl(CODEBUDDY_PLAN_URL)}>
            {t('settings.aiProvider.codebuddyPlanLink')}
          </Button>
        ) : null}
      </SettingsCard>
      {record.status === 'error' || record.error ? (
        <div className="space-below-2 rounded-md border border-destructive/50 bg-destructive/10 p-3" data-agent-error="">
          {record.error ? <p className="text-sm text-destructive">{record.error}</p> : null}
          <Button variant="outline" size="sm" onClick={() => reconnectAndRestart()}>
            {t('settings.aiProvider.restartConnection')}
          </Button>
        </div>
      ) : null}
    </div>
  )
}
