// Stand-ins for the shared path and link helpers until they are on main; same names and signatures.
import type { Root, Element, ElementContent } from 'hast'
import { isOpenableUrl, openUrl } from '../../../shell'

const ZWSP = '\u200b'

export function padBoldMarkers(text: string): string {
  if (!text || !text.includes('**')) return text
  return text.replace(/\*\*([^*]+)\*\*/g, `**${ZWSP}$1${ZWSP}**`)
}

const CJK = '\u3000-\u303f\uff00-\uffef\u4e00-\u9fff\u3040-\u30ff\uac00-\ud7af'
const URL_THEN_CJK = new RegExp(`(?<![A-Za-z0-9_])(https?://[A-Za-z0-9\\-._~:/?#\\[\\]@!$&'()*+,;=%]+)(?=[${CJK}])`, 'g')

export function separateUrlFromCjk(text: string): string {
  if (!text) return text
  return text.replace(URL_THEN_CJK, `$1${ZWSP}`)
}

export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\\\')
}

export function resolvePath(base: string, path: string): string {
  if (!path) return base
  if (isAbsolutePath(path) || path.startsWith('~')) return path
  return `${base.replace(/[\\/]+$/, '')}/${path.replace(/^\.\//, '')}`
}

const KNOWN_ROOT_FILES = new Set(['AGENTS.md', 'README.md', 'README', 'LICENSE', 'CHANGELOG.md', 'package.json', 'pnpm-lock.yaml',
  'pnpm-workspace.yaml', 'tsconfig.json', 'vite.config.ts', 'Makefile', 'Dockerfile', '.gitignore', '.npmrc'])

export function isKnownRootFile(name: string): boolean {
  return KNOWN_ROOT_FILES.has(name)
}

export function extractPathToken(text: string, options: { allowParentTraversal?: boolean } = {}): string | null {
  const token = text.trim().replace(/:\d+(?::\d+)?$/, '')
  if (!token || /\s/.test(token) || /^[a-z][a-z0-9+.-]*:\/\//i.test(token)) return null
  if (!/\.[A-Za-z0-9]+$/.test(token) && !isKnownRootFile(token)) return null
  if (!token.includes('/') && !token.includes('\\')) return isKnownRootFile(token) ? token : null
  if (token.startsWith('../') && !options.allowParentTraversal) return null
  return token.replace(/^\.\//, '')
}

export type LinkAction =
  | { type: 'ignore' }
  | { type: 'open_external'; url: string }
  | { type: 'open_web_preview'; url: string }
  | { type: 'open_file'; path: string; href: string }

export function resolveLinkAction({ href, cwd, enableLocalWebPreview = false }: { href: string; cwd?: string | null; enableLocalWebPreview?: boolean }): LinkAction {
  if (!href || href.startsWith('#')) return { type: 'ignore' }
  if (/^(https?|wss?):\/\//i.test(href)) {
    const local = URL.canParse(href) && ['localhost', '127.0.0.1', '0.0.0.0', '[::1]'].includes(new URL(href).hostname)
    return enableLocalWebPreview && local ? { type: 'open_web_preview', url: href } : { type: 'open_external', url: href }
  }
  if (!isAbsolutePath(href) && /^[a-z][a-z0-9+.-]*:/i.test(href) && !/^[^:]+\.[a-z0-9]+:\d/i.test(href)) return { type: 'open_external', url: href }
  const path = href.replace(/(:\d+(:\d+)?|#L\d+(-L?\d+)?)$/i, '')
  return { type: 'open_file', path: cwd && !isAbsolutePath(path) ? resolvePath(cwd, path) : path, href }
}

export function isModifierClick(event: { metaKey?: boolean; ctrlKey?: boolean }): boolean {
  return !!event.metaKey || !!event.ctrlKey
}

export async function openExternalUrl(url: string): Promise<void> {
  if (!isOpenableUrl(url)) return
  try {
    await openUrl(url)
  } catch {
    window.open(url, '_blank', 'noopener,noreferrer')
  }
}

// Links plain-text file paths in prose (never inside links or code).
const PATH_LINK = /(?<![A-Za-z0-9_./:-])(?:\/|~\/|\.\/|\.\.\/|[A-Za-z0-9_.-]+\/)[A-Za-z0-9_./-]+\.(?:md|markdown|mdx|ts|tsx|js|jsx|mjs|cjs|json|jsonc|yaml|yml|toml|py|rs|go|java|swift|kt|kts|c|cc|cpp|h|hpp|cs|rb|php|css|scss|less|html|htm|sh|zsh|bash|sql|txt|env|lock|xml|ini|conf|gradle|dockerfile|vue|svelte)(?![A-Za-z0-9_./-])/gi

function linkText(value: string): ElementContent[] | null {
  const out: ElementContent[] = []
  let last = 0
  for (const match of value.matchAll(PATH_LINK)) {
    const start = match.index ?? 0
    if (start > last) out.push({ type: 'text', value: value.slice(last, start) })
    out.push({ type: 'element', tagName: 'a', properties: { href: match[0] }, children: [{ type: 'text', value: match[0] }] })
    last = start + match[0].length
  }
  if (out.length === 0) return null
  if (last < value.length) out.push({ type: 'text', value: value.slice(last) })
  return out
}

function walk(node: Root | Element): void {
  const children: ElementContent[] = []
  let changed = false
  for (const child of node.children as ElementContent[]) {
    if (child.type === 'text') {
      const linked = linkText(child.value)
      if (linked) {
        children.push(...linked)
        changed = true
        continue
      }
    } else if (child.type === 'element' && !['a', 'code', 'pre'].includes(child.tagName)) {
      walk(child)
    }
    children.push(child)
  }
  if (changed) node.children = children
}

export function rehypePathLinks() {
  return (tree: Root) => walk(tree)
}
