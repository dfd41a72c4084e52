import type { ChoiceData, ConfigOptionData, ModelsData, ModesData, NamedItemData } from '../../../lib/protocol/schemas'

// As the store has them: checked where they came in from the backend.
export type Choice = ChoiceData
export type ConfigOption = ConfigOptionData
export type NamedItem = NamedItemData

export function configOptionList(value: readonly ConfigOption[] | null | undefined): ConfigOption[] {
  return value ? [...value] : []
}

export function modesOf(value: ModesData | null | undefined): { available: NamedItem[]; currentId?: string } {
  return { available: value?.availableModes ?? [], currentId: value?.currentModeId }
}

export function modelsOf(value: ModelsData | null | undefined): { available: NamedItem[]; currentId?: string } {
  return { available: value?.availableModels ?? [], currentId: value?.currentModelId }
}

export const isToggleOn = (value: unknown) => value === true || value === 'true'

export function selectCurrentText(option: ConfigOption): string {
  const value = String(option.value ?? '')
  return option.options?.find((c) => c.value === value)?.label ?? value
}

export interface ModelChoices {
  choices: NamedItem[]
  current: string | undefined
  source: 'config_option' | 'models'
  optionId?: string
}

export function resolveModelChoices(configOptions: ConfigOption[], models: ModelsData | null | undefined): ModelChoices | null {
  const option = configOptions.find((o) => o.category === 'model' && o.type === 'select' && (o.options?.length ?? 0) > 0)
  if (option) {
    return {
      choices: option.options!.map((c) => ({ id: c.value, name: c.label })),
      current: String(option.value ?? ''),
      source: 'config_option',
      optionId: option.id,
    }
  }
  const m = modelsOf(models)
  if (m.available.length > 0) return { choices: m.available, current: m.currentId, source: 'models' }
  return null
}

export function controlsModel(input: {
  configOptions: readonly ConfigOption[] | null | undefined
  modes: ModesData | null | undefined
  models: ModelsData | null | undefined
  personaCount: number
  personaLocked: boolean
  currentPersonaId?: string | null
}) {
  const options = configOptionList(input.configOptions)
  const modes = modesOf(input.modes)
  const modeOptions = options.filter((o) => o.category === 'mode')
  const otherOptions = options.filter((o) => o.type === 'select' && (o.options?.length ?? 0) > 1 && o.category !== 'mode' && o.category !== 'model')
  const hasOptions = options.length > 0
  const modeAreaPresent = hasOptions ? modeOptions.length + otherOptions.length > 0 : modes.available.length > 1
  const modelChoices = resolveModelChoices(options, input.models)
  const modelOption = options.find((o) => o.category === 'model' && o.type === 'select' && (o.options?.length ?? 0) > 1)
  const m = modelsOf(input.models)
  let currentModelName: string | undefined
  if (modelOption) currentModelName = selectCurrentText(modelOption)
  else if (m.available.length > 1) {
    const current = m.available.find((x) => x.id === m.currentId)
    currentModelName = current?.name || current?.id || m.currentId
  }
  return {
    options,
    modes,
    modeOptions,
    otherOptions,
    hasOptions,
    modeAreaPresent,
    modelChoices,
    currentModelName,
    personaFieldPresent: input.personaCount > 0 && (!input.personaLocked || !!input.currentPersonaId),
  }
}

export function formatOptionLabel(label: string, t: (key: string) => string): string {
  const lower = label.trim().toLowerCase()
  if (lower.includes('approval') || lower.includes('preset') || label.includes('审批预设')) return t('chat.shortLabels.approvalPreset')
  if (lower.includes('reasoning') || label.includes('推理强度')) return t('chat.shortLabels.reasoningEffort')
  return label
}

export function shortOptionLabel(label: string): string {
  return label
    .replace(/\s*\([^)]*\)/g, '')
    .replace(/\s+mode$/i, '')
    .trim()
}

export function formatTokenCount(count: number, compact = false): string {
  const fmt = (n: number, suffix: string) => {
    const text = n.toFixed(1)
    return (compact && text.endsWith('.0') ? text.slice(0, -2) : text) + suffix
  }
  if (count >= 1_000_000) return fmt(count / 1_000_000, 'M')
  if (count >= 1_000) return fmt(count / 1_000, 'K')
  return String(count)
}

export function usagePercent(used: number, size: number): number {
  return size > 0 ? (used / size) * 100 : 0
}

export function usageColour(pct: number): string {
  if (pct > 90) return 'rgb(239 68 68)'
  if (pct > 70) return 'rgb(245 158 11)'
  return 'var(--color-primary)'
}

export type ControlsLayout = 'wide' | 'medium' | 'narrow'

export function controlsLayout(width: number): ControlsLayout {
  if (width === 0 || width >= 600) return 'wide'
  if (width >= 420) return 'medium'
  return 'narrow'
}

export const showsAgentLabelNarrow = (width: number) => width === 0 || width >= 360

// The narrow summary: options (or the mode), then the model, joined by " / ".
export function summaryText(model: ReturnType<typeof controlsModel>, t: (key: string) => string): string {
  const parts: string[] = []
  if (model.hasOptions) {
    for (const o of [...model.modeOptions, ...model.otherOptions]) {
      if (o.type === 'select' && (o.options?.length ?? 0) > 0) parts.push(shortOptionLabel(selectCurrentText(o)))
      else if (o.type === 'toggle') parts.push(`${formatOptionLabel(o.label ?? o.id, t)} ${isToggleOn(o.value) ? '✓' : '×'}`)
    }
  } else if (model.modes.available.length > 1) {
    const current = model.modes.available.find((m) => m.id === model.modes.currentId)
    parts.push(shortOptionLabel(current?.name || current?.id || model.modes.currentId || ''))
  }
  if (model.currentModelName) parts.push(shortOptionLabel(model.currentModelName))
  return parts.filter((p) => p !== '').join(' / ')
}
