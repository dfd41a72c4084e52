import { looksLikeFilePath } from './fileKind'
import { isAbsolutePath, joinPath, stripLocationSuffix } from './paths'

export type LinkKind = 'anchor' | 'file' | 'web' | 'external'

export type LinkAction =
  { type: 'ignore' } | { type: 'open_external'; url: string } | { type: 'open_web_preview'; url: string } | { type: 'open_file'; path: string; href: string }

export const URI_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/

const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '0.0.0.0', '[::1]'])

export function isLocalWebUrl(url: string): boolean {
  try {
    return LOCAL_HOSTS.has(new URL(url).hostname)
  } catch {
    return false
  }
}

export function classifyLink(href: string | null | undefined): LinkKind {
  if (!href) return 'anchor'
  if (isAbsolutePath(href)) return 'file'
  if (/^(?:https?|wss?):\/\//i.test(href)) return 'web'
  if (href.startsWith('#')) return 'anchor'
  const stripped = stripLocationSuffix(href)
  // "app.ts:12" has the shape of a scheme but is a file with a line number.
  if (stripped !== href && stripped !== '' && !URI_SCHEME.test(stripped) && looksLikeFilePath(stripped)) {
    return 'file'
  }
  if (URI_SCHEME.test(href)) return 'external'
  return 'file'
}

export function resolveLinkPath(href: string, cwd?: string | null): string {
  const path = stripLocationSuffix(href)
  if (path === '' || isAbsolutePath(path) || !cwd) return path
  return joinPath(cwd, path)
}

export function resolveLinkAction({
  href,
  cwd,
  enableLocalWebPreview = false,
}: {
  href: string | null | undefined
  cwd?: string | null
  enableLocalWebPreview?: boolean
}): LinkAction {
  if (!href) return { type: 'ignore' }
  switch (classifyLink(href)) {
    case 'anchor':
      return { type: 'ignore' }
    case 'external':
      return { type: 'open_external', url: href }
    case 'web':
      return enableLocalWebPreview && isLocalWebUrl(href) ? { type: 'open_web_preview', url: href } : { type: 'open_external', url: href }
    case 'file':
      return { type: 'open_file', path: resolveLinkPath(href, cwd), href }
  }
}

export function isModifierClick(event: { metaKey?: boolean; ctrlKey?: boolean }): boolean {
  return Boolean(event.metaKey || event.ctrlKey)
}
