import type { Element, Root } from 'hast'
import { describe, expect, it } from 'vitest'
import { rehypePathLinks } from './rehypePathLinks'

function paragraph(...children: Element['children']): Root {
  return { type: 'root', children: [{ type: 'element', tagName: 'p', properties: {}, children }] }
}

function linkedTexts(tree: Root): string[] {
  const out: string[] = []
  const visit = (node: Root | Element) => {
    for (const child of node.children) {
      if (child.type !== 'element') continue
      if (child.tagName === 'a' && child.properties.href) out.push(String(child.properties.href))
      visit(child)
    }
  }
  visit(tree)
  return out
}

function run(text: string): string[] {
  const tree = paragraph({ type: 'text', value: text })
  rehypePathLinks()(tree)
  return linkedTexts(tree)
}

describe('rehypePathLinks', () => {
  it.each([
    ['see src/a.ts, then', ['src/a.ts']],
    ['(src/a.ts)', ['src/a.ts']],
    ['see src/a.ts.', []],
    ['foo/bar.ts:12', ['foo/bar.ts']],
    ['a bare a.md here', []],
    ['https://x.test/docs/a.md', []],
    ['~/notes/todo.md and ./x/y.json and ../up/z.PY', ['~/notes/todo.md', './x/y.json', '../up/z.PY']],
    ['/etc/nginx/site.conf', ['/etc/nginx/site.conf']],
    ['C:\\x\\y.ts', []],
    ['src/my file.ts', []],
    ['one src/a.ts two lib/b.rs three', ['src/a.ts', 'lib/b.rs']],
    ['docs/guide.mdx', ['docs/guide.mdx']],
  ])('%j links %j', (text, expected) => {
    expect(run(text)).toEqual(expected)
  })

  it('keeps the surrounding text in order', () => {
    const tree = paragraph({ type: 'text', value: 'a src/x.ts b' })
    rehypePathLinks()(tree)
    const p = tree.children[0] as Element
    expect(p.children).toEqual([
      { type: 'text', value: 'a ' },
      { type: 'element', tagName: 'a', properties: { href: 'src/x.ts' }, children: [{ type: 'text', value: 'src/x.ts' }] },
      { type: 'text', value: ' b' },
    ])
  })

  it('leaves inline code, code blocks and links alone', () => {
    const tree = paragraph(
      { type: 'element', tagName: 'code', properties: {}, children: [{ type: 'text', value: 'src/a.ts' }] },
      {
        type: 'element',
        tagName: 'pre',
        properties: {},
        children: [{ type: 'element', tagName: 'span', properties: {}, children: [{ type: 'text', value: 'src/b.ts' }] }],
      },
      { type: 'element', tagName: 'a', properties: { href: 'x' }, children: [{ type: 'text', value: 'src/c.ts' }] },
      { type: 'element', tagName: 'em', properties: {}, children: [{ type: 'text', value: 'src/d.ts' }] },
    )
    rehypePathLinks()(tree)
    expect(linkedTexts(tree)).toEqual(['x', 'src/d.ts'])
  })
})
