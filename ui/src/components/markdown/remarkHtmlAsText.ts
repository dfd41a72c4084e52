import type { Parent, Root, RootContent } from 'mdast'

// Raw HTML in a message is never rendered as HTML, but its text stays visible: "Promise<void>" and
// "the <details> element" keep their tags, shown as literal text. A block of HTML becomes a paragraph.
function literal(node: RootContent, inline: boolean): RootContent {
  if (node.type !== 'html') return node
  const text = { type: 'text' as const, value: node.value, position: node.position }
  return inline ? text : { type: 'paragraph', children: [text], position: node.position }
}

const INLINE_PARENTS = new Set(['paragraph', 'heading', 'emphasis', 'strong', 'delete', 'link', 'linkReference', 'tableCell'])

function walk(node: Parent): void {
  const inline = INLINE_PARENTS.has(node.type)
  node.children = node.children.map((child) => {
    if ('children' in child) walk(child as Parent)
    return literal(child, inline)
  }) as Parent['children']
}

export function remarkHtmlAsText() {
  return (tree: Root) => walk(tree)
}
