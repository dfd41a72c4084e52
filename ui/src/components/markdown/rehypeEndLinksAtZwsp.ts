import type { Element, ElementContent, Root } from 'hast'

const ZWSP = '\u200b'

// A bare web address followed by CJK text gets a zero-width space after it before parsing, but the
// autolink syntax runs on through that character: cut such links back to the part before it.
function cut(link: Element): ElementContent[] | null {
  const only = link.children.length === 1 ? link.children[0] : null
  if (!only || only.type !== 'text') return null
  const at = only.value.indexOf(ZWSP)
  if (at <= 0) return null
  const href = typeof link.properties?.href === 'string' ? link.properties.href : ''
  const head = only.value.slice(0, at)
  // Only autolinks: their target is their text.
  if (!href.startsWith(head) && !href.startsWith(encodeURI(head))) return null
  return [
    { ...link, properties: { ...link.properties, href: head }, children: [{ type: 'text', value: head }] },
    { type: 'text', value: only.value.slice(at) },
  ]
}

function walk(node: Root | Element): void {
  let next: ElementContent[] | null = null
  node.children.forEach((child, i) => {
    const replaced = child.type === 'element' && child.tagName === 'a' ? cut(child) : null
    if (replaced) {
      next ??= (node.children as ElementContent[]).slice(0, i)
      next.push(...replaced)
      return
    }
    if (child.type === 'element') walk(child)
    // Every sibling after a cut link is kept, text and line breaks included.
    next?.push(child as ElementContent)
  })
  if (next) node.children = next
}

export function rehypeEndLinksAtZwsp() {
  return (tree: Root) => walk(tree)
}
