import type { SlashCommandData } from '../../lib/protocol/schemas'

export type SlashCommand = SlashCommandData

// The query exists only while the whole input is "/" and a command-name prefix.
export function slashQuery(input: string): string | null {
  const match = /^\/([A-Za-z0-9_-]*)$/.exec(input)
  return match ? match[1] : null
}

export function filterCommands(commands: readonly SlashCommand[], query: string): SlashCommand[] {
  if (query === '') return [...commands]
  const q = query.toLowerCase()
  return commands.filter((c) => c.name.toLowerCase().startsWith(q))
}

export function commandList(value: readonly SlashCommand[] | null | undefined): SlashCommand[] {
  return value ? [...value] : []
}

export function stepIndex(index: number, delta: number, count: number): number {
  if (count === 0) return 0
  return (index + delta + count) % count
}
