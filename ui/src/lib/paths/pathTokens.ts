import { isKnownRootFile, isPreviewableFile } from './fileKind'
import { URI_SCHEME } from './links'
import { stripLocationSuffixExact } from './paths'

// Recognising a file path or a bare file name in a piece of text: a line of a code block, a text
// selection. Only what is plainly a path of a previewable file is accepted.

const EDGE = '[]()<>{}\'"`,;!?'
const WHITESPACE = ' \t\n\r\f\v'
const HAS_WHITESPACE = /[ \t\n\r\f\v]/
const hasControlCharacter = (text: string) => [...text].some((c) => c.charCodeAt(0) < 0x20 || c.charCodeAt(0) === 0x7f)
const URL_PREFIX = /^(?:https?:\/\/|ftp:\/\/|file:\/\/|mailto:|data:|blob:)/i

export function trimTokenEdges(text: string): string {
  let start = 0
  let end = text.length
  for (;;) {
    const before = [start, end]
    while (start < end && (WHITESPACE.includes(text[start]) || EDGE.includes(text[start]))) start++
    while (end > start && (WHITESPACE.includes(text[end - 1]) || EDGE.includes(text[end - 1]) || text[end - 1] === '.')) end--
    if (before[0] === start && before[1] === end) break
  }
  return text.slice(start, end)
}

export function cleanPathToken(text: string): string {
  return stripLocationSuffixExact(trimTokenEdges(text))
}

export function joinWrappedLines(text: string): string | null {
  if (!/[\r\n]/.test(text)) return text
  const joined = text.replace(/[ \t\f\v]*(?:[\r\n]+[ \t\f\v]*)+/g, '')
  return HAS_WHITESPACE.test(joined) ? null : joined
}

function absoluteRootLength(text: string): number {
  if (text.startsWith('\\\\')) return 2
  if (/^[A-Za-z]:[\\/]/.test(text)) return 3
  if (text.startsWith('/')) return 1
  return 0
}

function looksLikeDomain(segment: string): boolean {
  const dot = segment.lastIndexOf('.')
  if (dot < 0 || !/^[A-Za-z]{2,24}$/.test(segment.slice(dot + 1))) return false
  const dotDirectory = segment.startsWith('.') && !segment.startsWith('..') && segment.length > 1 && segment.indexOf('.', 1) < 0
  return !dotDirectory
}

export function extractPathToken(text: string, { allowParentTraversal = false }: { allowParentTraversal?: boolean } = {}): string | null {
  const n = cleanPathToken(text)
  if (n === '' || URL_PREFIX.test(n) || hasControlCharacter(n) || n.startsWith('~/')) return null
  if (n.startsWith('../') && !allowParentTraversal) return null
  if (/^[A-Za-z]:(?![\\/])/.test(n)) return null
  if (/^\\(?!\\)/.test(n)) return null

  const rootLength = absoluteRootLength(n)
  if (rootLength > 0) {
    if (n.split(/[\\/]+/).includes('..')) return null
    if (n.slice(rootLength).split(/[\\/]/).includes('')) return null
    return isPreviewableFile(n) ? n : null
  }

  if (URI_SCHEME.test(n)) return null
  if (!/[\\/]/.test(n)) return isKnownRootFile(n) && isPreviewableFile(n) ? n : null

  const dotted = n.startsWith('./') || n.startsWith('.\\')
  if (!dotted && looksLikeDomain(n.split(/[\\/]/)[0])) return null
  const rewritten = (dotted ? n.slice(2) : n).replace(/\\/g, '/')
  const segments = rewritten.split('/')
  let parents = 0
  if (allowParentTraversal) while (segments[parents] === '..') parents++
  const rest = segments.slice(parents)
  if (rest.includes('..') || segments.includes('')) return null
  if (!rewritten.includes('/')) return null
  if (parents === 0 && !/^[A-Za-z0-9_.]/.test(rewritten)) return null
  if (HAS_WHITESPACE.test(rewritten) || !isPreviewableFile(rewritten)) return null
  return rewritten
}

export function extractFileNameToken(text: string): string | null {
  const t = joinWrappedLines(cleanPathToken(text))
  if (t === null) return null
  if (t === '' || t === '.' || t === '..' || t.length > 255) return null
  if (URL_PREFIX.test(t) || URI_SCHEME.test(t) || hasControlCharacter(t) || /[\\/]/.test(t)) return null
  if (/^[A-Za-z]:/.test(t) || t.startsWith('~') || t.startsWith('..') || HAS_WHITESPACE.test(t)) return null
  return isPreviewableFile(t) ? t : null
}
