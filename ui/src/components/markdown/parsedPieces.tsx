import type { Element, ElementContent, Root, RootContent } from 'hast'
import { toJsxRuntime } from 'hast-util-to-jsx-runtime'
import { urlAttributes } from 'html-url-attributes'
import type { ReactNode } from 'react'
import { Fragment, jsx, jsxs } from 'react/jsx-runtime'
import { defaultUrlTransform, type Components } from 'react-markdown'
import remarkBreaks from 'remark-breaks'
import remarkGfm from 'remark-gfm'
import remarkParse from 'remark-parse'
import remarkRehype from 'remark-rehype'
import { unified } from 'unified'
import { MarkdownCode } from './MarkdownCode'
import { MarkdownImage } from './MarkdownImage'
import { MarkdownLink } from './MarkdownLink'
import type { JoinCtx } from './markdownChunks'
import { rehypeEndLinksAtZwsp } from './rehypeEndLinksAtZwsp'
import { remarkHtmlAsText } from './remarkHtmlAsText'
import { rehypePathLinks } from '../../lib/paths'

// The parser's drawing of Markdown pieces: react-markdown's pipeline (the same plugins, the same
// conversion to elements), with one processor for every piece, where react-markdown builds one per
// render. Several finished pieces can be parsed in one go: each parse has a fixed cost (the parser
// combines its syntax extensions anew for every document) that, for the short pieces of an answer,
// is most of its time, several times over in the app's engine.

function Pre({ children }: { children?: ReactNode }) {
  return <>{children}</>
}

function Table({ children, className }: { children?: ReactNode; className?: string }) {
  return (
    <div className="overflow-x-auto">
      <table className={className}>{children}</table>
    </div>
  )
}

// Built once: renderers read their settings from context, so a new text never rebuilds them.
export const components: Components = {
  code: MarkdownCode,
  pre: Pre,
  a: MarkdownLink,
  img: ({ src, alt }) => <MarkdownImage src={src} alt={alt} />,
  table: Table,
}

// Link targets stay as written (clicks are handled, never followed); script and data URLs do not.
const WINDOWS_PATH = /^([a-z]:[\\/]|\\\\)/i

export function urlTransform(url: string, key: string): string {
  if (key !== 'src') return /^\s*(javascript|vbscript|data):/i.test(url) ? '' : url
  if (/^data:image\//i.test(url) || /^blob:/i.test(url) || WINDOWS_PATH.test(url)) return url
  return defaultUrlTransform(url)
}

export const remarkPlugins = [remarkGfm, remarkBreaks, remarkHtmlAsText]
export const rehypePlugins = [rehypeEndLinksAtZwsp, rehypePathLinks]

const processor = unified().use(remarkParse).use(remarkPlugins).use(remarkRehype, { allowDangerousHtml: true }).use(rehypePlugins).freeze()

const parse = (text: string): Root => processor.runSync(processor.parse(text)) as Root

// What react-markdown does with the tree before drawing it: raw HTML dropped, link and image
// targets through the transform. A plain walk: the visitor library makes a closure per node.
function prepare(parent: Root | Element) {
  const children = parent.children as (RootContent | ElementContent)[]
  for (let i = 0; i < children.length; i++) {
    const node = children[i]
    if (node.type === 'raw') {
      children.splice(i--, 1)
      continue
    }
    if (node.type !== 'element') continue
    for (const key of URL_KEYS) {
      const tags = urlAttributes[key]
      if (Object.hasOwn(node.properties, key) && (tags === null || tags.includes(node.tagName))) {
        node.properties[key] = urlTransform(String(node.properties[key] || ''), key)
      }
    }
    prepare(node)
  }
}
const URL_KEYS = Object.keys(urlAttributes) as (keyof typeof urlAttributes)[]

function draw(tree: Root): ReactNode {
  prepare(tree)
  // No renderer reads the node: passed, it would keep every drawn tree alive.
  return toJsxRuntime(tree, { Fragment, components, ignoreInvalidStyle: true, jsx, jsxs, passKeys: true })
}

/** The parser's drawing of one piece. */
export function drawParsed(text: string): ReactNode {
  return draw(parse(text))
}

function addClass(node: Element, name: string) {
  const classes = node.properties.className
  node.properties.className = Array.isArray(classes) ? [...classes, name] : [name]
}

/**
 * The parser's drawing of one chunk of a long list or table, joined to the chunks around it: a
 * numbered list goes on counting, rows go under the table's header (parsed with them, not drawn),
 * and the joined edges lose their margins.
 */
export function drawJoined(text: string, join: JoinCtx): ReactNode {
  const tree = parse(join.top && join.kind === 'rows' ? join.head + text : text)
  const blocks = tree.children.filter((node): node is Element => node.type === 'element')
  const first = blocks[0]
  const last = blocks[blocks.length - 1]
  if (join.top && first) {
    addClass(first, 'markdown-joined-top')
    if (join.kind === 'rows') first.children = first.children.filter((node) => !(node.type === 'element' && node.tagName === 'thead'))
    else if (join.start !== null && first.tagName === 'ol') first.properties.start = join.start
  }
  if (join.bottom && last) addClass(last, 'markdown-joined-bottom')
  if (join.kind === 'rows') {
    const table = join.top ? first : last
    if (table?.tagName === 'table') addClass(table, 'markdown-table-cut')
  }
  return draw(tree)
}

// A piece may hold a list whose items the next piece's list would continue, or raw HTML of a kind
// (a comment, <pre>, <script>, ...) that runs on past blank lines: told conservatively, by the
// starts of its lines.
const LIST_LINE = /^[ \t>]*(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/m
const HTML_LINE = /^[ \t>]*</m
const STARTS_LIST = /^ {0,3}(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/
const ENDS_BLANK = /\n[ \t]*\r?\n\s*$/
// One parse stays short: the parser's work grows faster than its text on long documents.
const TOGETHER_CHARS = 4_000

// Whether `next` parses after `previous` as it parses alone. Pieces are cut at blank lines followed
// by an unindented line, past which only a list and such raw HTML go on.
function canFollow(previous: string, next: string): boolean {
  if (!ENDS_BLANK.test(previous) || /^\s/.test(next) || HTML_LINE.test(previous)) return false
  return !(STARTS_LIST.test(next) && LIST_LINE.test(previous))
}

// The top-level nodes of `tree` parsed from `texts` joined, handed back to the text each came
// from, with the line breaks the converter puts between blocks kept only within one text; null
// when a node carries no position.
function splitTree(tree: Root, texts: readonly string[]): Root[] | null {
  const starts: number[] = []
  let at = 0
  for (const text of texts) {
    starts.push(at)
    at += text.length
  }
  const roots: Root[] = texts.map(() => ({ type: 'root', children: [] }))
  let piece = 0
  let last = -1
  let between: RootContent[] = []
  for (const node of tree.children) {
    if (node.type === 'text' && node.value === '\n' && !node.position) {
      between.push(node)
      continue
    }
    const offset = node.position?.start.offset
    if (offset === undefined) return null
    while (piece + 1 < starts.length && offset >= starts[piece + 1]) piece++
    if (piece === last) roots[piece].children.push(...between)
    roots[piece].children.push(node)
    between = []
    last = piece
  }
  return roots
}

/**
 * The parser's drawings of `texts` (finished pieces, in order), parsing together those that parse
 * alike together and alone.
 */
export function drawParsedTogether(texts: readonly string[]): ReactNode[] {
  const drawn: ReactNode[] = []
  let run: string[] = []
  let size = 0
  const flush = () => {
    const roots = run.length > 1 ? splitTree(parse(run.join('')), run) : null
    if (roots) drawn.push(...roots.map(draw))
    else drawn.push(...run.map(drawParsed))
    run = []
    size = 0
  }
  for (const text of texts) {
    if (run.length && (size + text.length > TOGETHER_CHARS || !canFollow(run[run.length - 1], text))) flush()
    run.push(text)
    size += text.length
  }
  if (run.length) flush()
  return drawn
}

// The parser's code is compiled on its first use, which in the app's engine costs a first answer
// some 100 ms over its first frames. Small samples of the usual syntax are parsed first, each in a
// task of its own, once the page has settled.
const WARM_UP = [
  '# Title\n\nSome *text* with **bold**, `code` and a [link](https://example.com/a).',
  '- item\n- [ ] task\n\n1. one\n2. two',
  '> quote\n\n---\n\n| a | b |\n|---|---|\n| 1 | 2 |',
  '```js\nconsole.log(1)\n```\n\n~~gone~~ www.example.com and a@b.com <br>',
]
const WARM_UP_AFTER_MS = 1000
const WARM_UP_GAP_MS = 200

export function warmUpParser(): void {
  WARM_UP.forEach((text, i) => setTimeout(() => drawParsed(text), WARM_UP_AFTER_MS + WARM_UP_GAP_MS * i))
}
