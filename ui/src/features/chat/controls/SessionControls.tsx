import { SlidersHorizontal } from 'lucide-react'
import { useRef, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { IconButton, Popover, PopoverContent, PopoverTrigger, useElementWidth } from '../../../components/ui'
import type { ModelsData, ModesData } from '../../../lib/protocol/schemas'
import { controlsLayout, controlsModel, showsAgentLabelNarrow, summaryText, type ConfigOption } from './controlRules'
import { AgentLabel, ConfigOptionControl, ModelSelector, ModeSelector, PersonaSelector, type PersonaItem } from './Selectors'
import { UsageRing, type QuotaSnapshot } from './UsageRing'

export interface SessionControlsProps {
  personas: PersonaItem[]
  currentPersonaId?: string | null
  personaLocked: boolean
  onChangePersona: (id: string | null) => void
  onRefreshPersonas?: () => void
  modes: ModesData | null | undefined
  configOptions: readonly ConfigOption[] | null | undefined
  onSetMode: (id: string) => void
  onSetConfigOption: (id: string, value: unknown) => void
  onSetDefaultConfigOption?: (id: string, value: unknown) => void
  models: ModelsData | null | undefined
  onSelectModel: (id: string) => void
  agentType: string
  currentUsage?: { used: number; size: number } | null
  currentQuota?: QuotaSnapshot | null
  isProcessing?: boolean
}

export function SessionControls(p: SessionControlsProps) {
  const { t } = useTranslation()
  const box = useRef<HTMLDivElement>(null)
  const width = useElementWidth(box)
  const layout = controlsLayout(width)
  const model = controlsModel({
    configOptions: p.configOptions,
    modes: p.modes,
    models: p.models,
    personaCount: p.personas.length,
    personaLocked: p.personaLocked,
    currentPersonaId: p.currentPersonaId,
  })
  const hideLabel = layout !== 'wide'
  const persona = model.personaFieldPresent ? (
    <PersonaSelector
      personas={p.personas}
      value={p.currentPersonaId}
      disabled={p.personaLocked}
      onChange={p.onChangePersona}
      onOpenChange={(open) => open && p.onRefreshPersonas?.()}
    />
  ) : null
  const modeArea = model.modeAreaPresent ? (
    model.hasOptions ? (
      <>
        {[...model.modeOptions, ...model.otherOptions].map((o) => (
          <ConfigOptionControl key={o.id} option={o} hideLabel={hideLabel} onSet={p.onSetConfigOption} onSetDefault={p.onSetDefaultConfigOption} />
        ))}
      </>
    ) : (
      <ModeSelector modes={model.modes} onSelect={p.onSetMode} />
    )
  ) : null
  const modelField = model.currentModelName ? (
    <ModelSelector choices={model.modelChoices} disabled={p.isProcessing} onSelect={p.onSelectModel} onSetConfigOption={p.onSetConfigOption} />
  ) : null
  const usage = p.currentUsage ?? { used: 0, size: 0 }

  if (layout === 'narrow') {
    const chosen = p.personas.find((x) => x.id === p.currentPersonaId)
    const summary = summaryText(model, t)
    const field = (caption: string, node: ReactNode) =>
      node ? (
        <div className="flex flex-col gap-1">
          <span className="text-[10px] uppercase tracking-wide text-muted-foreground">{caption}</span>
          <div className="flex flex-wrap gap-1 [&>*]:w-full">{node}</div>
        </div>
      ) : null
    return (
      <div ref={box} data-testid="session-controls" data-layout={layout} data-width={width} className="flex items-center gap-2 text-xs">
        {model.personaFieldPresent ? (
          <span className="flex max-w-[42%] items-center gap-1 truncate">
            {chosen?.avatar ? <span aria-hidden>{chosen.avatar}</span> : null}
            {chosen?.name ?? t('chat.controls.persona')}
          </span>
        ) : null}
        {model.personaFieldPresent && summary ? <span className="h-3 w-px bg-border" /> : null}
        <span data-testid="controls-summary" className="min-w-0 flex-1 truncate text-muted-foreground">
          {summary}
        </span>
        {showsAgentLabelNarrow(width) ? <AgentLabel agentType={p.agentType} className="max-w-[58px]" /> : null}
        <UsageRing used={usage.used} size={usage.size} ringSize={20} quota={p.currentQuota} />
        {persona || modeArea || modelField ? (
          <Popover>
            <PopoverTrigger asChild>
              <IconButton bare label={t('chat.controls.sessionSettings')} side="top" className="cursor-pointer rounded p-1 hover:bg-accent">
                <SlidersHorizontal className="size-3.5" />
              </IconButton>
            </PopoverTrigger>
            <PopoverContent side="top" className="flex w-[320px] max-w-[calc(100vw-24px)] flex-col gap-3">
              <div className="text-sm font-medium">{t('chat.controls.sessionSettings')}</div>
              {field(t('chat.controls.persona'), persona)}
              {field(t('chat.controls.mode'), modeArea)}
              {field(t('chat.controls.model'), modelField)}
            </PopoverContent>
          </Popover>
        ) : null}
      </div>
    )
  }
  return (
    <div ref={box} data-testid="session-controls" data-layout={layout} data-width={width} className="flex flex-wrap items-center gap-1.5 text-xs">
      {persona}
      {modeArea}
      <div className="flex-1" />
      <AgentLabel agentType={p.agentType} />
      <UsageRing used={usage.used} size={usage.size} quota={p.currentQuota} />
      {modelField}
    </div>
  )
}
