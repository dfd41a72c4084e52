import { ChevronDown } from 'lucide-react'
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { isMacPlatform } from '../../../lib/platform'
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
  mergeClassNames,
} from '../../../components/ui'
import { agentDisplayName, agentShortName } from '../../../lib/agents/agentTable'
import { formatOptionLabel, isToggleOn, selectCurrentText, type ConfigOption, type ModelChoices, type NamedItem } from './controlRules'

const triggerClass =
  'flex h-6 max-w-full cursor-pointer items-center gap-1 truncate rounded-md border border-border px-2 text-xs hover:bg-accent disabled:cursor-default disabled:opacity-60'

function Menu({
  trigger,
  children,
  disabled,
  testId,
  className,
}: {
  trigger: ReactNode
  children: ReactNode
  disabled?: boolean
  testId?: string
  className?: string
}) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild disabled={disabled}>
        <button type="button" data-testid={testId} className={mergeClassNames(triggerClass, className)}>
          {trigger}
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start" className="min-w-[180px]">
        {children}
      </DropdownMenuContent>
    </DropdownMenu>
  )
}

export function ModeSelector({
  modes,
  disabled,
  onSelect,
  buttonClassName,
}: {
  modes: { available: NamedItem[]; currentId?: string }
  disabled?: boolean
  onSelect: (id: string) => void
  buttonClassName?: string
}) {
  if (modes.available.length <= 1) return null
  const current = modes.available.find((m) => m.id === modes.currentId)
  return (
    <Menu
      testId="mode-selector"
      disabled={disabled}
      className={buttonClassName}
      trigger={
        <>
          {current?.name || current?.id || modes.currentId}
          <span aria-hidden>▾</span>
        </>
      }
    >
      {modes.available.map((m) => (
        <DropdownMenuItem
          key={m.id}
          onSelect={() => onSelect(m.id)}
          className={mergeClassNames('flex-col items-start', m.id === modes.currentId && 'bg-accent')}
        >
          <span>{m.name || m.id}</span>
          {m.description ? <span className="text-xs text-muted-foreground">{m.description}</span> : null}
        </DropdownMenuItem>
      ))}
    </Menu>
  )
}

export function ModelSelector({
  choices,
  disabled,
  onSelect,
  onSetConfigOption,
}: {
  choices: ModelChoices | null
  disabled?: boolean
  onSelect: (id: string) => void
  onSetConfigOption?: (optionId: string, value: string) => void
}) {
  if (!choices || choices.choices.length <= 1) return null
  const current = choices.choices.find((c) => c.id === choices.current)
  const choose = (id: string) => {
    if (choices.source === 'config_option' && onSetConfigOption && choices.optionId) onSetConfigOption(choices.optionId, id)
    else onSelect(id)
  }
  return (
    <Menu
      testId="model-selector"
      disabled={disabled}
      trigger={
        <>
          {current?.name || choices.current}
          <ChevronDown className="size-3" />
        </>
      }
    >
      {choices.choices.map((c) => (
        <DropdownMenuItem key={c.id} onSelect={() => choose(c.id)} className={mergeClassNames('flex-col items-start', c.id === choices.current && 'bg-accent')}>
          <span>{c.name || c.id}</span>
          {c.description ? <span className="text-xs text-muted-foreground">{c.description}</span> : null}
        </DropdownMenuItem>
      ))}
    </Menu>
  )
}

export function ConfigOptionControl({
  option,
  disabled,
  onSet,
  onSetDefault,
  hideLabel,
  buttonClassName,
}: {
  option: ConfigOption
  disabled?: boolean
  onSet: (id: string, value: unknown) => void
  onSetDefault?: (id: string, value: unknown) => void
  hideLabel?: boolean
  buttonClassName?: string
}) {
  const { t } = useTranslation()
  const mac = isMacPlatform()
  const caption = formatOptionLabel(option.label ?? option.id, t)
  const apply = (value: unknown, e: { ctrlKey: boolean; metaKey: boolean }) => {
    onSet(option.id, value)
    if (onSetDefault && (mac ? e.metaKey : e.ctrlKey)) onSetDefault(option.id, value)
  }
  const defaultHint = `${mac ? '⌘' : 'Ctrl'}${t('chat.cmdClickDefault', { defaultValue: '+click to set as default' })}`
  if (option.type === 'select' && (option.options?.length ?? 0) > 0) {
    const current = selectCurrentText(option)
    const full = `${caption}: ${current}`
    return (
      <Menu
        testId={`option-${option.id}`}
        disabled={disabled}
        className={buttonClassName}
        trigger={<span title={hideLabel ? full : undefined}>{hideLabel ? current : full}</span>}
      >
        {option.options!.map((c) => (
          <DropdownMenuItem
            key={c.value}
            title={onSetDefault ? defaultHint : undefined}
            onClick={(e) => apply(c.value, e)}
            className={mergeClassNames(c.value === String(option.value ?? '') && 'bg-accent')}
          >
            {c.label}
          </DropdownMenuItem>
        ))}
      </Menu>
    )
  }
  if (option.type === 'toggle') {
    const on = isToggleOn(option.value)
    const full = `${caption}: ${t(on ? 'common.on' : 'common.off')}`
    return (
      <button
        type="button"
        data-testid={`option-${option.id}`}
        disabled={disabled}
        title={hideLabel ? full : onSetDefault ? defaultHint : undefined}
        className={mergeClassNames(triggerClass, buttonClassName)}
        onClick={(e) => apply(!on, e)}
      >
        {hideLabel ? `${caption} ${on ? '✓' : '×'}` : full}
      </button>
    )
  }
  return null
}

export interface PersonaItem {
  id: string
  name: string
  avatar?: string
}

export function PersonaSelector({
  personas,
  value,
  disabled,
  onChange,
  onOpenChange,
}: {
  personas: PersonaItem[]
  value: string | null | undefined
  disabled?: boolean
  onChange: (id: string | null) => void
  onOpenChange?: (open: boolean) => void
}) {
  const { t } = useTranslation()
  const chosen = personas.find((p) => p.id === value)
  if (personas.length === 0 || (disabled && !chosen)) return null
  const label = (
    <>
      {chosen?.avatar ? <span aria-hidden>{chosen.avatar}</span> : null}
      <span className="max-w-[100px] truncate">{chosen?.name ?? t('chat.controls.persona')}</span>
    </>
  )
  if (disabled) {
    return (
      <Tooltip>
        <TooltipTrigger asChild>
          <span data-testid="persona-selector" className={mergeClassNames(triggerClass, 'cursor-default opacity-60')}>
            {label}
          </span>
        </TooltipTrigger>
        <TooltipContent side="top">{t('chat.controls.personaLocked')}</TooltipContent>
      </Tooltip>
    )
  }
  return (
    <DropdownMenu onOpenChange={onOpenChange}>
      <DropdownMenuTrigger asChild>
        <button type="button" data-testid="persona-selector" className={triggerClass}>
          {label}
          <ChevronDown className="size-3" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start">
        <DropdownMenuItem onSelect={() => onChange(null)} className={mergeClassNames(!chosen && 'bg-accent')}>
          <span aria-hidden>—</span>
          {t('chat.controls.noPersona')}
        </DropdownMenuItem>
        {personas.map((p) => (
          <DropdownMenuItem key={p.id} onSelect={() => onChange(p.id)} className={mergeClassNames(p.id === value && 'bg-accent')}>
            {p.avatar ? <span aria-hidden>{p.avatar}</span> : null}
            {p.name}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  )
}

export function AgentLabel({ agentType, className }: { agentType: string; className?: string }) {
  return (
    <span data-testid="agent-label" title={agentDisplayName(agentType)} className={mergeClassNames('truncate text-xs text-muted-foreground', className)}>
      {agentShortName(agentType)}
    </span>
  )
}
