// What an agent offers a session: modes, models, configuration options and slash commands.
import * as v from 'valibot'
import { any, list, nullList, opt, optList, optText, payload, record } from './shape'

const namedItem = record({ id: v.string(), name: optText(), description: optText() })

export const modesRecord = record({ availableModes: optList(namedItem), currentModeId: optText() })
export const modelsRecord = record({ availableModels: optList(namedItem), currentModelId: optText() })

// A choice's value may come as a number or a flag; the pages compare and send it as text.
const choiceValue = v.pipe(v.union([v.string(), v.number(), v.boolean()]), v.transform(String))
const choice = v.pipe(
  record({ value: choiceValue, label: optText() }),
  v.transform((c) => ({ ...c, label: c.label ?? c.value })),
)

export const configOption = record({
  id: v.string(),
  label: optText(),
  type: v.string(),
  category: optText(),
  value: any(),
  options: opt(list(choice)),
})

export const slashCommand = record({ name: v.string(), description: optText(), hint: optText() })

export const configOptionList = nullList(configOption)

export const modesEvents = {
  'modes.onModesAvailable': payload({ sessionId: optText(), modes: opt(modesRecord) }),
  'modes.onModeChanged': payload({ sessionId: optText(), modeId: optText() }),
  'modes.onModelsAvailable': payload({ sessionId: optText(), models: opt(modelsRecord) }),
  'modes.onModelChanged': payload({ sessionId: optText(), modelId: optText() }),
  'modes.onConfigOptionsAvailable': payload({ sessionId: optText(), configOptions: list(configOption) }),
  'modes.onSlashCommands': payload({ sessionId: optText(), commands: list(slashCommand) }),
}

export type NamedItemData = v.InferOutput<typeof namedItem>
export type ModesData = v.InferOutput<typeof modesRecord>
export type ModelsData = v.InferOutput<typeof modelsRecord>
export type ConfigOptionData = v.InferOutput<typeof configOption>
export type ChoiceData = v.InferOutput<typeof choice>
export type SlashCommandData = v.InferOutput<typeof slashCommand>
