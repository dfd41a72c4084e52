import { createTwoFilesPatch } from 'diff'
import { baseName } from '../../lib/paths'

export const TEXT_ITEM_LINE_LIMIT = 50

export interface DiffItem {
  type: 'diff'
  path?: string
  oldText?: string | null
  newText?: string | null
}

export interface TextItem {
  type: 'content'
  content?: { type?: string; text?: unknown }
  path?: string
  truncated?: boolean
  originalSize?: number
}

export function isDiffItem(item: unknown): item is DiffItem {
  return !!item && typeof item === 'object' && (item as { type?: unknown }).type === 'diff'
}

export function itemText(item: TextItem): string {
  const content = item.content
  if (!content || typeof content !== 'object' || content.type !== 'text') return ''
  return typeof content.text === 'string' ? content.text : String(content.text ?? '')
}

// null: no button. The size is the sum of the cut items' full sizes, at least 1 KB when known.
export function fullOutputKb(items: readonly unknown[], contentArrayTruncated: unknown): { kb: number | null } | null {
  const truncated = items.some((i) => !!i && typeof i === 'object' && (i as TextItem).truncated === true)
  if (!truncated && !contentArrayTruncated) return null
  let total = 0
  for (const item of items) {
    const size = item && typeof item === 'object' ? (item as TextItem).originalSize : undefined
    if (typeof size === 'number' && Number.isFinite(size) && size > 0) total += size
  }
  return { kb: total > 0 ? Math.max(1, Math.round(total / 1024)) : null }
}

export interface DiffView {
  name: string
  text: string
  insertions: number
  deletions: number
}

const META_PREFIXES = ['diff --git', 'index ', '---', '+++', '@@', '\\']

export function countDiffLines(text: string): { insertions: number; deletions: number } {
  let insertions = 0
  let deletions = 0
  for (const line of text.split('\n')) {
    if (META_PREFIXES.some((p) => line.startsWith(p))) continue
    if (line.startsWith('+')) insertions++
    else if (line.startsWith('-')) deletions++
  }
  return { insertions, deletions }
}

export function buildDiffView(item: DiffItem): DiffView | null {
  const name = baseName(typeof item.path === 'string' ? item.path : '', 'file')
  const hasOld = typeof item.oldText === 'string'
  const hasNew = typeof item.newText === 'string'
  if (!hasOld && !hasNew) return null
  const text = createTwoFilesPatch(name, name, hasOld ? (item.oldText as string) : '', hasNew ? (item.newText as string) : '', '', '', {
    context: 3,
  })
  return { name, text, ...countDiffLines(text) }
}

export type DiffLineKind = 'hidden' | 'meta' | 'deletion' | 'insertion' | 'hunk' | 'plain'

export function diffLineKind(line: string): DiffLineKind {
  // jsdiff writes its header as "Index: name"; it says nothing the file name does not.
  if (line.startsWith('diff ') || /^index /i.test(line) || line.startsWith('Index:') || line.startsWith('===')) return 'hidden'
  if (line.startsWith('---') || line.startsWith('+++')) return 'meta'
  if (line.startsWith('-')) return 'deletion'
  if (line.startsWith('+')) return 'insertion'
  if (line.startsWith('@@')) return 'hunk'
  return 'plain'
}

// The first lines of a long output; the rest waits for "show more".
export function cutLines(text: string, expanded: boolean): { shown: string; hiddenCount: number } {
  const lines = text.split('\n')
  if (expanded || lines.length <= TEXT_ITEM_LINE_LIMIT) return { shown: text, hiddenCount: 0 }
  return { shown: lines.slice(0, TEXT_ITEM_LINE_LIMIT).join('\n'), hiddenCount: lines.length - TEXT_ITEM_LINE_LIMIT }
}

const IMAGE_PATH = /(?:\/|[A-Za-z]:[\\/]|\\\\)[^\s,'"()]+/g
const IMAGE_EXTENSION = /\.(?:png|jpe?g|gif|bmp|webp|svg|ico|avif)$/i

// Absolute image paths mentioned in tool output, each once, in order.
export function findImagePaths(text: string): string[] {
  const found = new Set<string>()
  for (const match of text.matchAll(IMAGE_PATH)) {
    const start = match.index ?? 0
    // A slash inside a longer token (a relative path, a URL) does not start an absolute path.
    if (start > 0 && !/[\s,'"()]/.test(text[start - 1])) continue
    if (IMAGE_EXTENSION.test(match[0])) found.add(match[0])
  }
  return [...found]
}

export interface LocationLike {
  path: string
  lineStart?: number
  lineEnd?: number
}

export function formatLocation(location: LocationLike): string {
  let text = location.path
  if (location.lineStart !== undefined && location.lineStart !== null) {
    text += `:${location.lineStart}`
    if (location.lineEnd !== undefined && location.lineEnd !== null && location.lineEnd !== location.lineStart) text += `-${location.lineEnd}`
  }
  return text
}
