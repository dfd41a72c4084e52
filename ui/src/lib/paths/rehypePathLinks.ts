import type { Element, ElementContent, Root, RootContent, Text } from 'hast'

// File paths written in chat prose become links, resolved later like any other link. Paths with
// backslashes or spaces, bare file names and the path part of URLs are left alone.

const LINK_EXTENSIONS =
  'markdown|mdx|md|tsx|ts|jsx|json|jsonc|js|mjs|cjs|yaml|yml|toml|py|rs|go|java|swift|kts|kt|cc|cpp|c|hpp|h|cs|' +
  'rb|php|css|scss|less|html|htm|sh|zsh|bash|sql|txt|env|lock|xml|ini|conf|gradle|dockerfile|vue|svelte'

export const pathLinkPattern = new RegExp(
  `(?<![A-Za-z0-9_./:-])(?:/|~/|\\./|\\.\\./|[A-Za-z0-9_.-]+/)[A-Za-z0-9_./-]+\\.(?:${LINK_EXTENSIONS})(?![A-Za-z0-9_./-])`,
  'gi',
)

const OPAQUE_TAGS = new Set(['a', 'code', 'pre'])

function linkify(node: Text): ElementContent[] | null {
  const value = node.value
  const out: ElementContent[] = []
  let last = 0
  for (const match of value.matchAll(pathLinkPattern)) {
    const start = match.index
    if (start > last) out.push({ type: 'text', value: value.slice(last, start) })
    out.push({
      type: 'element',
      tagName: 'a',
      properties: { href: match[0] },
      children: [{ type: 'text', value: match[0] }],
    })
    last = start + match[0].length
  }
  if (out.length === 0) return null
  if (last < value.length) out.push({ type: 'text', value: value.slice(last) })
  return out
}

function walk(parent: Root | Element): void {
  const next: (RootContent | ElementContent)[] = []
  let changed = false
  for (const child of parent.children) {
    if (child.type === 'text') {
      const replaced = linkify(child)
      if (replaced) {
        next.push(...replaced)
        changed = true
        continue
      }
    } else if (child.type === 'element' && !OPAQUE_TAGS.has(child.tagName)) {
      walk(child)
    }
    next.push(child)
  }
  if (changed) parent.children = next as typeof parent.children
}

export function rehypePathLinks() {
  return (tree: Root): void => walk(tree)
}
