export interface Choice {
  value: string
  label: string
}

export interface ConfigOption {
  id: string
  label?: string
  type: string
  category?: string
  value: unknown
  options?: Choice[]
}

export interface NamedItem {
  id: string
  name?: string
  description?: string
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)

// Descriptions come from the agents at run time; entries of a wrong shape are left out.
export function configOptionList(value: unknown): ConfigOption[] {
  if (!Array.isArray(value)) return []
  return value
    .filter((o): o is ConfigOption => isObject(o) && typeof o.id === 'string' && typeof o.type === 'string')
    .map((o) => ({
      ...o,
      options: Array.isArray(o.options)
        ? o.options.filter((c): c is Choice => isObject(c) && c.value !== undefined).map((c) => ({ value: String(c.value), label: String(c.label ?? c.value) }))
        : undefined,
    }))
}

function items(value: unknown): NamedItem[] {
  if (!Array.isArray(value)) return []
  return value.filter((m): m is NamedItem => isObject(m) && typeof m.id === 'string')
}

export function modesOf(value: unknown): { available: NamedItem[]; currentId?: string } {
  if (!isObject(value)) return { available: [] }
  return { available: items(value.availableModes), currentId: typeof value.currentModeId === 'string' ? value.currentModeId : undefined }
}

export function modelsOf(value: unknown): { available: NamedItem[]; currentId?: string } {
  if (!isObject(value)) return { available: [] }
  return { available: items(value.availableModels), currentId: typeof value.currentModelId === 'string' ? value.currentModelId : undefined }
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

export function resolveModelChoices(configOptions: ConfigOption[], models: unknown): ModelChoices | null {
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
  configOptions: unknown
  modes: unknown
  models: unknown
  personaCount: number
  personaLocked: boolean
  currentPersonaId?: string | null
}) {
  const options = configOptionList(input.configOptions)
  const modes = modesOf(input.modes)
  const modeOptions = options.filter((o) => o.category === 'mode')
  const otherOptions = options.filter(
    (o) => o.type === 'select' && (o.options?.length ?? 0) > 1 && o.category !== 'mode' && o.category !== 'model',
  )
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
  return label.replace(/\s*\([^)]*\)/g, '').replace(/\s+mode$/i, '').trim()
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
