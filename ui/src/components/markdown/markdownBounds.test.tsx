import { cleanup, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import '../../lib/i18n'
import { Markdown } from './Markdown'
import { MAX_DELIMITERS, MAX_NESTING, MAX_PARAGRAPH_CHARS, PLAIN_PART_CHARS, cutText, exceedsBounds, plainParts } from './markdownBounds'

afterEach(cleanup)

const nodes = (root: Element) => root.querySelectorAll('*').length
const shownText = (root: Element) => (root.textContent ?? '').replace(/\u200b/g, '')
// A long text is drawn over several frames; this waits for the last. Polled: an observer of the
// page's changes (as waitFor keeps) slows the drawing of a long answer severalfold.
async function allDrawn(root: Element, timeout = 20_000) {
  for (const end = Date.now() + timeout; root.querySelector('[data-drawing]');) {
    if (Date.now() > end) throw new Error('still drawing')
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
}

describe('exceedsBounds', () => {
  it.each([
    ['a short paragraph', 'Some **bold** and `code` with [a link](https://example.com).', false],
    ['quotes at the nesting limit', `${'> '.repeat(MAX_NESTING)}deep`, false],
    ['quotes past the nesting limit', `${'>'.repeat(MAX_NESTING + 1)} deep`, true],
    ['lists past the nesting limit', `${'- '.repeat(MAX_NESTING + 1)}deep`, true],
    ['quoted numbered lists past the limit', `${'> 1. '.repeat(MAX_NESTING / 2 + 1)}deep`, true],
    ['a piece past the size limit', 'word '.repeat(MAX_PARAGRAPH_CHARS / 5 + 1), true],
    ['backticks past the delimiter limit', '`'.repeat(MAX_DELIMITERS + 1), true],
    ['link brackets past the delimiter limit', '[a'.repeat(MAX_DELIMITERS + 1), true],
    ['a large fenced block', `\`\`\`js\n${'const a = [1, `x`];\n'.repeat(MAX_PARAGRAPH_CHARS / 10)}\`\`\``, false],
    ['text after a large fenced block still counts', `~~~\n${'x\n'.repeat(MAX_PARAGRAPH_CHARS)}~~~\n${'`'.repeat(MAX_DELIMITERS + 1)}`, true],
    ['bold lines are no list markers', '**a** b\n'.repeat(40), false],
    ['a long list of ordinary items', '- `a.ts`: **Updated** the [handler](x)\n'.repeat(2_000), false],
    ['a long table', `| a | b |\n|---|---|\n${'| `x` | **y** |\n'.repeat(2_000)}`, false],
    ['long paragraphs between blank lines', 'some words in a sentence. '.repeat(200).concat('\n\n').repeat(100), false],
    ['delimiters past the limit in one list item', `- ${'[a '.repeat(MAX_DELIMITERS + 1)}`, true],
    ['a paragraph of many lines past the size limit', 'a line of words\n'.repeat(MAX_PARAGRAPH_CHARS / 10), true],
  ])('%s', (_name, text, expected) => {
    expect(exceedsBounds(text)).toBe(expected)
  })
})

describe('cutText', () => {
  it('ends at a paragraph break near the limit, keeps a surrogate pair whole and is stable as the text grows', () => {
    const text = `${'a'.repeat(95)}\n\nbbbbbbbbbbbbbbbbbbbb`
    expect(cutText(text, 100)).toBe(`${'a'.repeat(95)}\n`)
    expect(cutText(`${text}more`, 100)).toBe(cutText(text, 100))
    expect(cutText(`${'x'.repeat(99)}😀tail`, 100)).toBe('x'.repeat(99))
    expect(cutText('short', 100)).toBe('short')
  })
})

describe('plainParts', () => {
  it.each([
    ['lines', 'line of text\n'.repeat(40), 'line of text\n'],
    ['words on one line', 'word '.repeat(60), 'word '],
    ['a run with no break', 'x'.repeat(250), null],
    ['a surrogate pair at the limit', `${'x'.repeat(99)}😀${'y'.repeat(200)}`, null],
  ])('%s: parts within the limit that join to the text, ended at a break when there is one', (_name, text, unit) => {
    const parts = plainParts(text, 100)
    expect(parts.join('')).toBe(text)
    expect(parts.length).toBeGreaterThan(1)
    for (const part of parts) {
      expect(part.length).toBeLessThanOrEqual(100)
      expect(/^[\udc00-\udfff]/.test(part)).toBe(false)
      if (unit) expect(part.length % unit.length).toBe(0)
    }
    // Stable as the text grows.
    expect(plainParts(`${text}more`, 100).slice(0, parts.length - 1)).toEqual(parts.slice(0, -1))
  })
})

// Each of these held the page for seconds to minutes, or grew the web process by gigabytes, when
// the whole text went to the parser.
const pathological: [string, string][] = [
  ['10,000 nested quotes', `${'>'.repeat(10_000)} end`],
  ['a 5 MB paragraph', 'lorem ipsum dolor sit amet '.repeat(200_000)],
  ['100 KB of backticks', '`'.repeat(100_000)],
  ['115 KB of nested link brackets', `${'['.repeat(57_500)}x${']'.repeat(57_500)}`],
  ['nested lists 10,000 deep', `${'- '.repeat(10_000)}end`],
  ['nested emphasis', `${'*_'.repeat(50_000)}x`],
  ['raw HTML tags', '<a<b<c<d '.repeat(20_000)],
]

describe('pathological Markdown', () => {
  it.each(pathological)('%s: draws plain text, a bounded slice at a time', (_name, text) => {
    const { container } = render(<Markdown>{text}</Markdown>)
    expect(nodes(container)).toBeLessThan(2_000)
    expect(container.querySelector('blockquote, li li li, code, a')).toBeNull()
    expect(container.querySelector('.markdown-plain')).not.toBeNull()
    const drawn = shownText(container)
    expect(drawn.length).toBeLessThanOrEqual(40_000)
    expect(text.startsWith(drawn.slice(0, 1000))).toBe(true)
  })

  it('a long plain piece is drawn in parts over frames, ending in the whole text as written', async () => {
    const text = 'lorem ipsum dolor sit amet\n'.repeat(4_000)
    const { container } = render(<Markdown>{text}</Markdown>)
    const first = container.querySelectorAll('.markdown-plain').length
    expect(first).toBeGreaterThan(0)
    expect(container.querySelector('[data-drawing]')).not.toBeNull()
    await allDrawn(container)
    const parts = [...container.querySelectorAll('.markdown-plain')]
    expect(parts.length).toBeGreaterThan(first)
    for (const part of parts) expect(part.textContent!.length).toBeLessThanOrEqual(PLAIN_PART_CHARS)
    expect(parts.map((p) => p.textContent).join('')).toBe(text)
  })

  // A run of backticks opens a fence, so a stream ending in one draws it as code being written; once
  // finished it is past the limits like any other piece, and is laid out in parts.
  it.each([
    ['100 KB of backticks', '`'.repeat(100_000), false],
    ['100 KB of backticks, streamed', '`'.repeat(100_000), true],
    ['a fence opened by a long line, streamed', `\`\`\`${'x'.repeat(MAX_PARAGRAPH_CHARS + 1_000)}`, true],
  ])('%s: its plain text is drawn whole in parts once finished', async (_name, text, streamed) => {
    const { container, rerender } = render(<Markdown streaming={streamed}>{text}</Markdown>)
    if (streamed) {
      await allDrawn(container)
      // While streamed it is code being written.
      expect(container.querySelector('.markdown-plain')).toBeNull()
      rerender(<Markdown>{text}</Markdown>)
    }
    await allDrawn(container)
    const parts = [...container.querySelectorAll('.markdown-plain')]
    expect(parts.length).toBeGreaterThan(1)
    for (const part of parts) expect(part.textContent!.length).toBeLessThanOrEqual(PLAIN_PART_CHARS)
    expect(parts.map((p) => p.textContent).join('')).toBe(text)
  })

  it('a huge streamed answer keeps what it drew as it grows', () => {
    const part = 'lorem ipsum dolor sit amet '.repeat(4_000)
    const { container, rerender } = render(<Markdown streaming>{part}</Markdown>)
    const first = shownText(container)
    rerender(<Markdown streaming>{part + part}</Markdown>)
    expect(shownText(container).startsWith(first.slice(0, 1000))).toBe(true)
  })

  it('plain text is never drawn as markup', () => {
    const text = `${'>'.repeat(100)} <script>alert(1)</script> <img src=x onerror=alert(1)> **bold**`
    const { container } = render(<Markdown>{text}</Markdown>)
    expect(container.querySelector('script, img, strong, blockquote')).toBeNull()
    expect(shownText(container)).toContain('<script>alert(1)</script> <img src=x onerror=alert(1)> **bold**')
  })

  it('ordinary nesting, lists and large code blocks still render as Markdown', async () => {
    const text = [
      '> quoted\n> > twice\n> > > three times',
      '- one\n  - two\n    - three\n      - four',
      `\`\`\`\n${'x = 1\n'.repeat(3_000)}\`\`\``,
      'A [link](https://example.com) and `code`.',
    ].join('\n\n')
    const { container } = render(<Markdown>{text}</Markdown>)
    await allDrawn(container)
    expect(container.querySelectorAll('blockquote').length).toBe(3)
    expect(container.querySelectorAll('ul').length).toBe(4)
    expect(container.querySelector('pre, code')).not.toBeNull()
    expect(container.querySelector('a')?.getAttribute('href')).toBe('https://example.com')
    expect(container.querySelector('.markdown-plain')).toBeNull()
  })
})

// Everyday answers of any length are Markdown, drawn whole.
const fileList = Array.from({ length: 250 }, (_, i) => `- \`src/module_${i}.ts\`: **Updated** the handler`).join('\n')
const fileTable = `| File | Change | Lines |\n|---|---|---|\n${Array.from({ length: 220 }, (_, i) => `| \`src/module_${i}.ts\` | **Updated** the handler | ${i * 7} |`).join('\n')}`
const section = (i: number) =>
  `## Part ${i}\n\nSome **text** with \`code\` and a [link](https://example.com/${i}).\n\n- first point\n- second point\n\n\`\`\`js\nconsole.log(${i})\n\`\`\`\n\n`
const longAnswer = (size: number) => {
  let text = ''
  for (let i = 0; text.length < size; i++) text += section(i)
  return `${text}${fileTable}\n\nThe end.`
}

describe('long ordinary Markdown', () => {
  it('a list of 250 items with code and bold is one list, every item drawn', async () => {
    expect(fileList.length).toBeGreaterThan(11_000)
    const { container } = render(<Markdown>{fileList}</Markdown>)
    await allDrawn(container)
    expect(container.querySelector('.markdown-plain')).toBeNull()
    expect(container.querySelectorAll('li').length).toBe(250)
    expect(container.querySelectorAll('li > code').length).toBe(250)
    expect(container.querySelectorAll('li > strong').length).toBe(250)
    expect(shownText(container)).not.toMatch(/\*\*|`/)
    // Drawn in chunks that join: every list after the first goes on from the one before.
    const lists = [...container.querySelectorAll('ul')]
    lists.slice(1).forEach((list) => expect(list.classList.contains('markdown-joined-top')).toBe(true))
    lists.slice(0, -1).forEach((list) => expect(list.classList.contains('markdown-joined-bottom')).toBe(true))
  })

  it('a table of 220 rows is drawn with every row under one header', async () => {
    expect(fileTable.length).toBeGreaterThan(11_000)
    const { container } = render(<Markdown>{fileTable}</Markdown>)
    await allDrawn(container)
    expect(container.querySelector('.markdown-plain')).toBeNull()
    expect(container.querySelectorAll('thead').length).toBe(1)
    expect(container.querySelectorAll('tbody tr').length).toBe(220)
    expect(container.querySelectorAll('td > code').length).toBe(220)
    expect(container.querySelectorAll('td > strong').length).toBe(220)
    expect(shownText([...container.querySelectorAll('tbody tr')].at(-1)!)).toBe('src/module_219.tsUpdated the handler1533')
  })

  // The page's engine draws it in a few seconds; jsdom takes some tens.
  it('a 100 KB answer is drawn whole over frames, with no "show more"', async () => {
    const text = longAnswer(100_000)
    const sections = text.match(/^## /gm)!.length
    const { container } = render(<Markdown>{text}</Markdown>)
    expect(container.querySelector('[data-drawing]')).not.toBeNull()
    await allDrawn(container, 170_000)
    expect(screen.queryByRole('button', { name: /show more/i })).toBeNull()
    expect(container.querySelector('.markdown-plain')).toBeNull()
    expect(container.querySelectorAll('h2').length).toBe(sections)
    expect(container.querySelectorAll('[data-code-block]').length).toBe(sections)
    expect(container.querySelectorAll('tbody tr').length).toBe(220)
    expect(shownText(container)).toContain(`Part ${sections - 1}`)
    expect(shownText(container).endsWith('The end.')).toBe(true)
  }, 180_000)

  it.each([
    ['numbered steps', 'Steps:\n\n1. Install\n\n1. Build\n\n1. Test', 'ol', 3],
    ['bullets', '- one\n\n- two\n\n\n- three', 'ul', 3],
    ['items with more paragraphs', '1. one\n\n   more of one\n\n2. two\n\n3. three', 'ol', 3],
  ])('a loose list of %s stays one list', async (_name, text, tag, items) => {
    const { container } = render(<Markdown>{text}</Markdown>)
    await allDrawn(container)
    expect(container.querySelectorAll('ol, ul').length).toBe(1)
    expect(container.querySelector(tag)!.querySelectorAll(':scope > li').length).toBe(items)
    expect(container.querySelector(tag)!.getAttribute('start')).toBeNull()
  })

  it('a long numbered list drawn in chunks counts on across them', async () => {
    const text = Array.from({ length: 300 }, (_, i) => `1. step ${i + 1} with some words to make it longer\n`).join('\n')
    const { container } = render(<Markdown>{text}</Markdown>)
    await allDrawn(container)
    const lists = [...container.querySelectorAll('ol')]
    expect(lists.length).toBeGreaterThan(1)
    let before = 0
    for (const list of lists) {
      expect(Number(list.getAttribute('start') ?? 1)).toBe(before + 1)
      // Loose all through, as the whole list is.
      list.querySelectorAll(':scope > li').forEach((li) => expect(li.firstElementChild?.tagName).toBe('P'))
      before += list.querySelectorAll(':scope > li').length
    }
    expect(before).toBe(300)
  })
})
