// One declared shape per channel for the data the pages read: every event's data, and the
// results the pages read. The Bridge checks each value once, as it arrives.
import { chatEvents, chatResults, historyResult, permissionEvents, reloadResult } from './chat'
import { agentStatusesResult, configEvents, openCodeResults, statusResult } from './config'
import { integrationEvents, integrationResults } from './integrations'
import { modesEvents } from './modes'
import { privacyEvents, privacyResults } from './privacy'
import { sessionEvents, sessionResults } from './session'
import { check, type Checked, type Shape } from './shape'
import { teamEvents, teamResults } from './team'
import { voiceEvents, voiceResults } from './voice'
import { workspaceEvents, workspaceResults } from './workspace'

export const eventShapes = {
  ...sessionEvents,
  ...chatEvents,
  ...permissionEvents,
  ...configEvents,
  ...modesEvents,
  ...teamEvents,
  ...integrationEvents,
  ...voiceEvents,
  ...workspaceEvents,
  ...privacyEvents,
} as const satisfies Record<string, Shape>

export const resultShapes = {
  ...integrationResults,
  'config.getStatus': statusResult,
  'config.getAgentStatuses': agentStatusesResult,
  'session.history': historyResult,
  'session.reload': reloadResult,
  ...chatResults,
  ...openCodeResults,
  ...sessionResults,
  ...teamResults,
  ...workspaceResults,
  ...voiceResults,
  ...privacyResults,
} as const satisfies Record<string, Shape>

export type EventChannel = keyof typeof eventShapes
export type ResultChannel = keyof typeof resultShapes

const eventTable: Record<string, Shape | undefined> = eventShapes
const resultTable: Record<string, Shape | undefined> = resultShapes

// A channel without a declared shape hands its value on unchecked.
export function checkEvent(channel: string, data: unknown): Checked<unknown> {
  const shape = eventTable[channel]
  return shape ? check(shape, data) : { value: data, misfits: [] }
}

export function checkResult(channel: string, result: unknown): Checked<unknown> {
  const shape = resultTable[channel]
  return shape ? check(shape, result) : { value: result, misfits: [] }
}

export { check }
export type { PermissionRequestData } from './chat'
export type { ChoiceData, ConfigOptionData, ModelsData, ModesData, NamedItemData, SlashCommandData } from './modes'
