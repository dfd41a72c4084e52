import { relativePathWithin } from '../../lib/paths'
import type { ToolUseBlock } from '../../store'

export type ToolInput = Record<string, unknown>

// The input grows while it streams and parses only once complete.
export function parseToolInput(rawInput: string | undefined): ToolInput | null {
  if (typeof rawInput !== 'string' || rawInput === '') return null
  try {
    const value: unknown = JSON.parse(rawInput)
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as ToolInput) : null
  } catch {
    return null
  }
}

function textField(input: ToolInput | null, key: string): string | null {
  const value = input?.[key]
  return typeof value === 'string' && value !== '' ? value : null
}

export type ToolStatusCategory = 'completed' | 'failed' | 'cancelled' | 'running' | 'pending'

export function toolStatusCategory(status: string | undefined): ToolStatusCategory {
  return status === 'completed' || status === 'failed' || status === 'cancelled' || status === 'running' ? status : 'pending'
}

export type ToolSubtitle =
  | { type: 'path'; path: string }
  | { type: 'command'; text: string }
  | { type: 'pattern'; text: string }
  | { type: 'chips'; paths: string[] }
  | { type: 'summary'; text: string }

const pathOf = (input: ToolInput | null): ToolSubtitle | null => {
  const path = textField(input, 'file_path')
  return path ? { type: 'path', path } : null
}
const commandOf = (input: ToolInput | null): ToolSubtitle | null => {
  const text = textField(input, 'command')
  return text ? { type: 'command', text } : null
}
const patternOf = (input: ToolInput | null): ToolSubtitle | null => {
  const text = textField(input, 'pattern')
  return text ? { type: 'pattern', text } : null
}

interface PathCarrier {
  path?: unknown
}

// Distinct item paths in order; the locations' paths when no item names one.
export function collectItemPaths(items: readonly unknown[], locations: readonly PathCarrier[] | undefined): string[] {
  const seen = new Set<string>()
  const add = (list: readonly unknown[]) => {
    for (const entry of list) {
      const path = entry && typeof entry === 'object' ? (entry as PathCarrier).path : undefined
      if (typeof path === 'string' && path !== '') seen.add(path)
    }
  }
  add(items)
  if (seen.size === 0 && Array.isArray(locations)) add(locations)
  return [...seen]
}

export function toolSubtitle(
  block: Pick<ToolUseBlock, 'name' | 'kind' | 'rawInput' | 'locations'>,
  items: readonly unknown[],
  hasPathHandler: boolean,
): ToolSubtitle | null {
  const input = parseToolInput(block.rawInput)
  switch (block.name) {
    case 'Bash':
      return commandOf(input)
    case 'Read':
    case 'Write':
    case 'Edit':
      return pathOf(input)
    case 'Grep':
    case 'Glob':
      return patternOf(input)
  }
  if ((block.kind === 'read' || block.kind === 'edit') && pathOf(input)) return pathOf(input)
  if (block.kind === 'execute' && commandOf(input)) return commandOf(input)
  const direct = pathOf(input) ?? commandOf(input) ?? patternOf(input)
  if (direct) return direct
  const paths = collectItemPaths(items, block.locations)
  if (paths.length > 0 && hasPathHandler) return { type: 'chips', paths }
  if (input && !('command' in input) && !('file_path' in input) && !('pattern' in input) && typeof input.path === 'string') {
    return { type: 'summary', text: input.path }
  }
  return null
}

export type ToolIconName = 'terminal' | 'file' | 'pencil' | 'search' | 'globe' | 'bot' | 'wrench'

const ICON_BY_NAME: Record<string, ToolIconName> = {
  Bash: 'terminal',
  Read: 'file',
  Write: 'pencil',
  Edit: 'pencil',
  Grep: 'search',
  Glob: 'search',
  WebSearch: 'globe',
  WebFetch: 'globe',
  Agent: 'bot',
}
const ICON_BY_KIND: Record<string, ToolIconName> = { read: 'file', edit: 'pencil', execute: 'terminal' }

export function toolIconName(block: Pick<ToolUseBlock, 'name' | 'kind' | 'rawInput'>): ToolIconName {
  const byName = Object.prototype.hasOwnProperty.call(ICON_BY_NAME, block.name) ? ICON_BY_NAME[block.name] : undefined
  if (byName) return byName
  const byKind = Object.prototype.hasOwnProperty.call(ICON_BY_KIND, block.kind) ? ICON_BY_KIND[block.kind] : undefined
  if (byKind) return byKind
  const input = parseToolInput(block.rawInput)
  if (input && 'file_path' in input) return 'file'
  if (input && 'command' in input) return 'terminal'
  if (input && 'pattern' in input) return 'search'
  return 'wrench'
}

export function toolKindLabelKey(kind: string | undefined): string | null {
  if (kind === 'read') return 'tools.kind.read'
  if (kind === 'edit') return 'tools.kind.edit'
  if (kind === 'execute') return 'tools.kind.run'
  return null
}

// A plan file the agent has just written is worth putting in view.
export function isCompletedPlanFileWrite(block: Pick<ToolUseBlock, 'name' | 'status' | 'rawInput'>): boolean {
  if ((block.name !== 'Write' && block.name !== 'Edit') || block.status !== 'completed') return false
  const path = textField(parseToolInput(block.rawInput), 'file_path')
  return !!path && path.includes('.claude/plans/') && path.endsWith('.md')
}

// A path as a tool call shows it: relative to the chat's folder when inside it, split so that a
// narrow row cuts the folders and keeps the file name.
export function toolPathParts(path: string, folder: string | null): { dir: string; name: string } {
  const within = folder ? relativePathWithin(path, folder) : null
  const shown = within ? within : path
  const cut = Math.max(shown.lastIndexOf('/'), shown.lastIndexOf('\\'))
  return cut < 0 ? { dir: '', name: shown } : { dir: shown.slice(0, cut + 1), name: shown.slice(cut + 1) }
}

// What the calls of a group are, in order of first appearance: the kind label, or the tool's name
// for kinds without one.
export function toolGroupKinds(blocks: ToolUseBlock[], label: (key: string) => string): string[] {
  const seen: string[] = []
  for (const block of blocks) {
    const key = toolKindLabelKey(block.kind)
    const text = key ? label(key) : block.name || '?'
    if (!seen.includes(text)) seen.push(text)
  }
  return seen
}
