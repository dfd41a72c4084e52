import { Plus, X } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { SaveStatusBadge, SettingsCard, SettingsLabel, useSaveStatus, type SettingsTabProps } from '../../../components/settings'
import { Button, Switch, mergeClassNames } from '../../../components/ui'
import { isMacPlatform } from '../../../lib/platform/platform'
import {
  DEFAULT_SHORTCUTS,
  formatShortcut,
  resolveShortcuts,
  setShortcutCaptureActive,
  type ShortcutBinding,
  type ShortcutsConfig,
} from '../../../lib/shortcuts'
import { useConfig } from '../../../store/useConfig'
import { SHORTCUT_GROUPS, bindingFromKeyEvent, withBinding, withoutBinding } from './shortcutCapture'

// index null: a new binding of the action.
interface CaptureTarget {
  action: string
  index: number | null
}

const SAVED_MARK_MS = 1_500

export function ShortcutsTab(_props: SettingsTabProps) {
  const { t } = useTranslation()
  const { config, updateConfig } = useConfig()
  const isMac = isMacPlatform()
  const saveStatus = useSaveStatus()

  const configured = config?.shortcuts
  const [state, setState] = useState<ShortcutsConfig>(() => resolveShortcuts(configured))
  const [base, setBase] = useState(configured)
  if (base !== configured) {
    setBase(configured)
    setState(resolveShortcuts(configured))
  }

  const [target, setTarget] = useState<CaptureTarget | null>(null)
  const [savedAction, setSavedAction] = useState<string | null>(null)
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  useEffect(
    () => () => {
      if (savedTimer.current) clearTimeout(savedTimer.current)
    },
    [],
  )

  const write = (next: ShortcutsConfig, action: string | null) => {
    setState(next)
    updateConfig('shortcuts', next)
    if (action === null) return
    setSavedAction(action)
    if (savedTimer.current) clearTimeout(savedTimer.current)
    savedTimer.current = setTimeout(() => setSavedAction(null), SAVED_MARK_MS)
  }

  // While a key is being captured, every key press is ours and no shortcut fires.
  const latest = useRef({ state, target, write })
  useEffect(() => {
    latest.current = { state, target, write }
  })
  useEffect(() => {
    if (!target) return
    setShortcutCaptureActive(true)
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault()
      event.stopPropagation()
      event.stopImmediatePropagation()
      const { state: current, target: capture, write: save } = latest.current
      if (!capture) return
      if (event.key === 'Escape' && capture.index !== null) {
        setTarget(null)
        return
      }
      const binding = bindingFromKeyEvent(event, isMac)
      if (!binding) return
      const list = withBinding(current.bindings[capture.action] ?? [], capture.index, binding)
      save({ enabled: current.enabled, bindings: { ...current.bindings, [capture.action]: list } }, capture.action)
      setTarget(null)
    }
    window.addEventListener('keydown', onKeyDown, true)
    return () => {
      window.removeEventListener('keydown', onKeyDown, true)
      setShortcutCaptureActive(false)
    }
  }, [target, isMac])

  const toggleTarget = (next: CaptureTarget) =>
    setTarget((current) => (current && current.action === next.action && current.index === next.index ? null : next))

  const removeBinding = (action: string, index: number) => {
    const list = withoutBinding(state.bindings[action] ?? [], index)
    write({ enabled: state.enabled, bindings: { ...state.bindings, [action]: list } }, action)
  }

  const setEnabled = (enabled: boolean) => {
    write({ enabled, bindings: state.bindings }, null)
    saveStatus.trigger()
  }

  const reset = () => {
    setTarget(null)
    setState(DEFAULT_SHORTCUTS)
    updateConfig('shortcuts', DEFAULT_SHORTCUTS)
    saveStatus.trigger()
  }

  const chip = (action: string, binding: ShortcutBinding | null, index: number | null, removable: boolean) => {
    const capturing = target?.action === action && target.index === index
    return (
      <span
        key={index ?? 'new'}
        className={mergeClassNames(
          'inline-flex items-center gap-1 rounded border px-2 py-0.5 font-mono text-xs',
          capturing ? 'animate-pulse border-primary bg-primary/10 text-primary' : 'border-border bg-muted',
        )}
      >
        <button type="button" className="cursor-pointer" data-binding-chip="" onClick={() => toggleTarget({ action, index })}>
          {capturing || !binding ? t('shortcuts.pressKey') : formatShortcut(binding, isMac)}
        </button>
        {removable && binding ? (
          <button
            type="button"
            aria-label={t('common.remove')}
            className="cursor-pointer text-muted-foreground hover:text-destructive"
            onClick={() => removeBinding(action, index!)}
          >
            <X className="h-3 w-3" />
          </button>
        ) : null}
      </span>
    )
  }

  return (
    <div className="space-below-4" data-shortcuts-tab="">
      <SettingsCard title={t('shortcuts.title')}>
        <div className="flex items-center justify-between gap-4">
          <SettingsLabel htmlFor="shortcuts-enabled" save={saveStatus}>
            {t('shortcuts.enable')}
          </SettingsLabel>
          <Switch id="shortcuts-enabled" checked={state.enabled} onCheckedChange={setEnabled} />
        </div>
        {SHORTCUT_GROUPS.map((group) => (
          <div key={group.title} className="space-below-2">
            <h4 className="pt-2 text-xs font-semibold uppercase text-muted-foreground">{t(group.title)}</h4>
            {group.actions.map((action) => {
              const list = state.bindings[action] ?? []
              return (
                <div key={action} data-shortcut-action={action} className="rounded-md border border-border p-3">
                  <div className="flex items-start justify-between gap-3">
                    <div className="min-w-0">
                      <div className="flex items-center gap-2 text-sm font-medium">
                        {t(`shortcuts.actions.${action}.label`)}
                        {savedAction === action ? <SaveStatusBadge status="saved" /> : null}
                      </div>
                      <p className="text-xs text-muted-foreground">{t(`shortcuts.actions.${action}.description`)}</p>
                    </div>
                    <div className="flex flex-wrap items-center justify-end gap-1">
                      {list.map((binding, index) => chip(action, binding, index, list.length > 1))}
                      {target?.action === action && target.index === null ? chip(action, null, null, false) : null}
                      <button
                        type="button"
                        title={t('shortcuts.addBinding')}
                        aria-label={t('shortcuts.addBinding')}
                        onClick={() => toggleTarget({ action, index: null })}
                        className="inline-flex h-6 w-6 cursor-pointer items-center justify-center rounded hover:bg-accent"
                      >
                        <Plus className="h-3.5 w-3.5" />
                      </button>
                    </div>
                  </div>
                </div>
              )
            })}
          </div>
        ))}
        <p className="text-xs text-muted-foreground">{t('shortcuts.helpText', { mod: isMac ? '⌘' : 'Ctrl+' })}</p>
        <Button variant="outline" size="sm" onClick={reset}>
          {t('shortcuts.resetDefaults')}
        </Button>
      </SettingsCard>
    </div>
  )
}
