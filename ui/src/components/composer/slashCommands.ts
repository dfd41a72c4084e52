export interface SlashCommand {
  name: string
  description?: string
  hint?: string
}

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

export function commandList(value: unknown): SlashCommand[] {
  if (!Array.isArray(value)) return []
  return value.filter((c): c is SlashCommand => !!c && typeof c === 'object' && typeof (c as SlashCommand).name === 'string')
}

export function stepIndex(index: number, delta: number, count: number): number {
  if (count === 0) return 0
  return (index + delta + count) % count
}
