import { extractPathToken, isKnownRootFile } from '../../lib/paths'
import type { PathOpenMode } from './pathOpening'

// A code text that names a file: opened directly, or first looked for at the workspace root.
export function parseInlinePathToken(text: string): { path: string; kind: Exclude<PathOpenMode, 'basename'> } | null {
  const path = extractPathToken(text, { allowParentTraversal: true })
  if (!path) return null
  const rootFirst = isKnownRootFile(path) && !path.includes('/') && !path.includes('\\')
  return { path, kind: rootFirst ? 'root-first' : 'direct' }
}
