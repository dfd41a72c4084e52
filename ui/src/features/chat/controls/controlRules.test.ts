import { describe, expect, it } from 'vitest'
import {
  controlsLayout,
  controlsModel,
  formatOptionLabel,
  formatTokenCount,
  showsAgentLabelNarrow,
  shortOptionLabel,
  summaryText,
  usageColour,
  usagePercent,
} from './controlRules'

const t = (key: string) => ({ 'chat.shortLabels.approvalPreset': 'Preset', 'chat.shortLabels.reasoningEffort': 'Reasoning' })[key] ?? key

describe('session controls', () => {
  const modes = {
    availableModes: [
      { id: 'default', name: 'Default' },
      { id: 'plan', name: 'Plan mode' },
    ],
    currentModeId: 'plan',
  }
  it('one mode and no options: no mode area and no summary part', () => {
    const m = controlsModel({ configOptions: [], modes: { availableModes: [{ id: 'a' }] }, models: null, personaCount: 0, personaLocked: true })
    expect(m.modeAreaPresent).toBe(false)
    expect(summaryText(m, t)).toBe('')
  })

  it('modes without options give the mode area and the shortened mode name', () => {
    const m = controlsModel({ configOptions: null, modes, models: null, personaCount: 0, personaLocked: true })
    expect(m.modeAreaPresent).toBe(true)
    expect(summaryText(m, t)).toBe('Plan')
  })

  it('a model select option wins over the models list', () => {
    const configOptions = [
      {
        id: 'model',
        type: 'select',
        category: 'model',
        value: 'b',
        options: [
          { value: 'a', label: 'Alpha' },
          { value: 'b', label: 'Beta (new)' },
          { value: 'c', label: 'Gamma' },
        ],
      },
      {
        id: 'preset',
        label: 'Approval Preset',
        type: 'select',
        value: 'full',
        options: [
          { value: 'ro', label: 'Read Only' },
          { value: 'full', label: 'Full Access (auto)' },
        ],
      },
      { id: 'web', type: 'toggle', value: 'true' },
    ]
    const m = controlsModel({ configOptions, modes: null, models: { availableModels: [{ id: 'x' }, { id: 'y' }] }, personaCount: 0, personaLocked: true })
    expect(m.modelChoices).toMatchObject({ source: 'config_option', optionId: 'model', current: 'b' })
    expect(m.modelChoices?.choices.map((c) => c.id)).toEqual(['a', 'b', 'c'])
    expect(m.otherOptions.map((o) => o.id)).toEqual(['preset'])
    expect(summaryText(m, t)).toBe('Full Access / Beta')
    expect(formatOptionLabel('Approval Preset', t)).toBe('Preset')
    expect(formatOptionLabel('Reasoning effort', t)).toBe('Reasoning')
    expect(formatOptionLabel('审批预设', t)).toBe('Preset')
    expect(formatOptionLabel('Sandbox', t)).toBe('Sandbox')
  })

  it.each<[number, boolean, string | null, boolean]>([
    [0, false, null, false],
    [2, true, null, false],
    [2, true, 'p', true],
    [2, false, null, true],
  ])('persona field with %i personas, locked %s, chosen %s', (count, locked, current, present) => {
    expect(
      controlsModel({ configOptions: [], modes: null, models: null, personaCount: count, personaLocked: locked, currentPersonaId: current })
        .personaFieldPresent,
    ).toBe(present)
  })

  it.each([
    ['Accept Edits (auto)', 'Accept Edits'],
    ['Plan mode', 'Plan'],
    ['Plan MODE', 'Plan'],
    ['Model (a) (b)', 'Model'],
  ])('shortOptionLabel(%j)', (label, short) => expect(shortOptionLabel(label)).toBe(short))

  it.each<[number, string]>([
    [700, 'wide'],
    [0, 'wide'],
    [600, 'wide'],
    [500, 'medium'],
    [420, 'medium'],
    [380, 'narrow'],
    [340, 'narrow'],
  ])('width %i is %s', (width, layout) => expect(controlsLayout(width)).toBe(layout))

  it('the agent label shows at 380 px and hides at 340 px when narrow', () => {
    expect(showsAgentLabelNarrow(380)).toBe(true)
    expect(showsAgentLabelNarrow(340)).toBe(false)
  })
})

describe('usage ring', () => {
  it.each<[number, number, string, string]>([
    [180_000, 200_000, '90.0', 'rgb(245 158 11)'],
    [180_001, 200_000, '90.0', 'rgb(239 68 68)'],
    [140_000, 200_000, '70.0', 'var(--color-primary)'],
    [5, 0, '0.0', 'var(--color-primary)'],
  ])('%i of %i', (used, size, pct, colour) => {
    const p = usagePercent(used, size)
    expect(p.toFixed(1)).toBe(pct)
    expect(usageColour(p)).toBe(colour)
  })

  it.each<[number, boolean, string]>([
    [12_345, false, '12.3K'],
    [200_000, true, '200K'],
    [200_000, false, '200.0K'],
    [1_000_000, true, '1M'],
    [1_250_000, true, '1.3M'],
    [999, true, '999'],
  ])('formatTokenCount(%i, %s)', (n, compact, text) => expect(formatTokenCount(n, compact)).toBe(text))
})
