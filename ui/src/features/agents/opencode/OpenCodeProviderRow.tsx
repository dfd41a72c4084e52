import { Check, ChevronDown, Loader2, Settings, X } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { PasswordInput, useLeaveField } from '../../../components/settings'
import { Button, ChoiceSelect, Input, Switch, mergeClassNames } from '../../../components/ui'
import { OPENCODE_CUSTOM_PROVIDER_ID, type OpenCodeProvider } from '../../../lib/modelPresets'
import { fieldId } from './openCodeFields'
import { baseMissing, modelMissing, providerEnabled, type Drafts, type TestState, type TextMap } from './opencodeRules'

export interface ProviderRowProps {
  provider: OpenCodeProvider
  keys: TextMap
  drafts: Drafts
  test: TestState
  advancedOpen: boolean
  baseTouched: boolean
  onSwitch: (on: boolean) => void
  onToggleAdvanced: () => void
  onDraft: (kind: keyof Drafts, value: string) => void
  // An edit that drops the answer of a running test.
  onEditForTest: () => void
  onLeaveKey: () => void
  onSaveModel: (value: string) => void
  onLeaveBase: () => void
  onTest: () => void
}

// One provider: its switch, key, model, base and connection test.
export function OpenCodeProviderRow({
  provider: p,
  keys,
  drafts,
  test,
  advancedOpen,
  baseTouched,
  onSwitch,
  onToggleAdvanced,
  onDraft,
  onEditForTest,
  onLeaveKey,
  onSaveModel,
  onLeaveBase,
  onTest,
}: ProviderRowProps) {
  const { t } = useTranslation()
  const missingModel = modelMissing(p, keys, drafts)
  const missingBase = baseMissing(p, keys, drafts)
  const isCustom = p.id === OPENCODE_CUSTOM_PROVIDER_ID
  const testDisabled = !keys[p.id] || test.status === 'testing' || (isCustom && (!(drafts.models[p.id] ?? '').trim() || !(drafts.bases[p.id] ?? '').trim()))

  const keyLeave = useLeaveField(onLeaveKey)
  const modelLeave = useLeaveField(() => onSaveModel(drafts.models[p.id] ?? ''))
  const baseLeave = useLeaveField(onLeaveBase)

  // The key and base fields: an edit also drops a running test's answer.
  const draftField = (kind: 'keys' | 'bases', label: string, leave: ReturnType<typeof useLeaveField>) => ({
    id: fieldId(kind === 'keys' ? 'key' : 'base', p.id),
    'aria-label': `${p.displayName} ${label}`,
    value: drafts[kind][p.id] ?? '',
    onChange: (e: { target: { value: string } }) => {
      onEditForTest()
      onDraft(kind, e.target.value)
    },
    ...leave,
  })

  return (
    <div
      data-opencode-row={p.id}
      className={mergeClassNames(
        'space-below-2 rounded-md border border-border p-3',
        missingModel || missingBase ? 'border-destructive/40 bg-destructive/5 opacity-80' : '',
      )}
    >
      <div className="flex items-center gap-2">
        <Switch aria-label={`${p.displayName} enabled`} checked={providerEnabled(p, keys, drafts)} onCheckedChange={onSwitch} />
        <Settings className="h-4 w-4 text-muted-foreground" aria-hidden />
        <div className="min-w-0 flex-1">
          <p className="text-sm font-medium">{p.displayName}</p>
          <p className="font-mono text-[11px] text-muted-foreground">{p.packageId}</p>
        </div>
        <button type="button" aria-expanded={advancedOpen} className="flex items-center gap-1 text-xs text-muted-foreground" onClick={onToggleAdvanced}>
          {t('settings.opencode.providers.advanced')}
          <ChevronDown className={mergeClassNames('h-3 w-3 transition-transform', advancedOpen ? 'rotate-180' : '')} aria-hidden />
        </button>
      </div>
      <div className="grid grid-cols-2 gap-2">
        <PasswordInput placeholder="sk-..." {...draftField('keys', t('settings.opencode.providers.column.apiKey'), keyLeave)} />
        <div>
          {p.modelInputFreeForm ? (
            <Input
              id={fieldId('model', p.id)}
              aria-label={`${p.displayName} ${t('settings.opencode.providers.column.defaultModel')}`}
              placeholder={p.defaultModel ?? t('settings.opencode.providers.modelIdFreeForm.placeholder')}
              value={drafts.models[p.id] ?? ''}
              onChange={(e) => {
                if (isCustom) onEditForTest()
                onDraft('models', e.target.value)
              }}
              {...modelLeave}
            />
          ) : (
            <ChoiceSelect
              value={drafts.models[p.id] ?? ''}
              onValueChange={(v) => {
                onDraft('models', v)
                onSaveModel(v)
              }}
              choices={p.models.map((m) => ({ value: m.id, label: m.label }))}
              id={fieldId('model', p.id)}
              aria-label={`${p.displayName} ${t('settings.opencode.providers.column.defaultModel')}`}
            />
          )}
          {/* Only with a key: a blank model is no fault of a provider that is not set up. */}
          {missingModel ? <p className="mt-1 text-xs text-destructive">{t('settings.opencode.providers.modelIdRequired')}</p> : null}
        </div>
      </div>
      {isCustom ? (
        <div>
          <Input placeholder="https://..." {...draftField('bases', t('settings.opencode.providers.advanced.baseURL'), baseLeave)} />
          {missingBase && baseTouched ? <p className="mt-1 text-xs text-destructive">{t('settings.opencode.providers.baseUrlRequired')}</p> : null}
        </div>
      ) : null}
      {advancedOpen ? (
        <div className="space-below-2" data-opencode-advanced={p.id}>
          {p.baseURLEditable && !isCustom ? (
            <Input placeholder={p.defaultBaseURL ?? 'https://...'} {...draftField('bases', t('settings.opencode.providers.advanced.baseURL'), baseLeave)} />
          ) : null}
          <div className="flex items-center gap-2">
            <Button variant="outline" size="sm" disabled={testDisabled} onClick={onTest}>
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
}
