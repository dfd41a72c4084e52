import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import '../../lib/i18n'
import { Markdown } from './Markdown'
import { MAX_DELIMITERS, MAX_NESTING, MAX_PIECE_CHARS, PAGE_CHARS, PLAIN_PART_CHARS, cutText, exceedsBounds, plainParts } from './markdownBounds'

afterEach(cleanup)

const nodes = (root: Element) => root.querySelectorAll('*').length
const shownText = (root: Element) => (root.textContent ?? '').replace(/\u200b/g, '')
// A long text is drawn over several frames; this waits for the last.
const allDrawn = (root: Element) => waitFor(() => expect(root.querySelector('[data-drawing]')).toBeNull())

describe('exceedsBounds', () => {
  it.each([
    ['a short paragraph', 'Some **bold** and `code` with [a link](https://example.com).', false],
    ['quotes at the nesting limit', `${'> '.repeat(MAX_NESTING)}deep`, false],
    ['quotes past the nesting limit', `${'>'.repeat(MAX_NESTING + 1)} deep`, true],
    ['lists past the nesting limit', `${'- '.repeat(MAX_NESTING + 1)}deep`, true],
    ['quoted numbered lists past the limit', `${'> 1. '.repeat(MAX_NESTING / 2 + 1)}deep`, true],
    ['a piece past the size limit', 'word '.repeat(MAX_PIECE_CHARS / 5 + 1), true],
    ['backticks past the delimiter limit', '`'.repeat(MAX_DELIMITERS + 1), true],
    ['link brackets past the delimiter limit', '[a'.repeat(MAX_DELIMITERS + 1), true],
    ['a large fenced block', `\`\`\`js\n${'const a = [1, `x`];\n'.repeat(MAX_PIECE_CHARS / 10)}\`\`\``, false],
    ['text after a large fenced block still counts', `~~~\n${'x\n'.repeat(MAX_PIECE_CHARS)}~~~\n${'`'.repeat(MAX_DELIMITERS + 1)}`, true],
    ['bold lines are no list markers', '**a** b\n'.repeat(40), false],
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
  ['a 350 KB list', '- item with some words\n'.repeat(15_000)],
  ['nested lists 10,000 deep', `${'- '.repeat(10_000)}end`],
  ['nested emphasis', `${'*_'.repeat(50_000)}x`],
  ['raw HTML tags', '<a<b<c<d '.repeat(20_000)],
]

describe('pathological Markdown', () => {
  it.each(pathological)('%s: draws a bounded page of plain text', (_name, text) => {
    const { container } = render(<Markdown>{text}</Markdown>)
    expect(nodes(container)).toBeLessThan(2_000)
    expect(container.querySelector('blockquote, li li li, code, a')).toBeNull()
    expect(container.querySelector('.markdown-plain')).not.toBeNull()
    const drawn = shownText(container)
    expect(drawn.length).toBeLessThanOrEqual(PAGE_CHARS + 100)
    expect(text.startsWith(drawn.slice(0, 1000))).toBe(true)
  })

  it('a long plain piece is drawn in parts over frames, ending in the text as written', async () => {
    const text = '- item with some words\n'.repeat(15_000)
    const { container } = render(<Markdown>{text}</Markdown>)
    const first = container.querySelectorAll('.markdown-plain').length
    expect(first).toBeGreaterThan(0)
    expect(container.querySelector('[data-drawing]')).not.toBeNull()
    await allDrawn(container)
    const parts = [...container.querySelectorAll('.markdown-plain')]
    expect(parts.length).toBeGreaterThan(first)
    for (const part of parts) expect(part.textContent!.length).toBeLessThanOrEqual(PLAIN_PART_CHARS)
    expect(parts.map((p) => p.textContent).join('')).toBe(cutText(text, PAGE_CHARS))
    expect(container.querySelector('li')).toBeNull()
  })

  // A run of backticks opens a fence, so a stream ending in one draws it as code being written; once
  // finished (or cut at a page) it is past the limits like any other piece, and is laid out in parts.
  it.each([
    ['a page of backticks', '`'.repeat(100_000), false],
    ['a page of backticks, streamed', '`'.repeat(100_000), true],
    ['backticks within one page, streamed', '`'.repeat(PAGE_CHARS - 5_000), true],
    ['a fence opened by a long line, streamed', `\`\`\`${'x'.repeat(MAX_PIECE_CHARS + 1_000)}`, true],
  ])('%s: its plain text is drawn in parts once finished', async (_name, text, streamed) => {
    const { container, rerender } = render(<Markdown streaming={streamed}>{text}</Markdown>)
    if (streamed) {
      await allDrawn(container)
      // Within one page it is still code being written.
      if (text.length <= PAGE_CHARS) expect(container.querySelector('.markdown-plain')).toBeNull()
      rerender(<Markdown>{text}</Markdown>)
    }
    await allDrawn(container)
    const parts = [...container.querySelectorAll('.markdown-plain')]
    expect(parts.length).toBeGreaterThan(1)
    for (const part of parts) expect(part.textContent!.length).toBeLessThanOrEqual(PLAIN_PART_CHARS)
    expect(parts.map((p) => p.textContent).join('')).toBe(cutText(text, PAGE_CHARS))
  })

  it('a huge streamed answer keeps its first page as it grows', () => {
    const part = 'lorem ipsum dolor sit amet '.repeat(4_000)
    const { container, rerender } = render(<Markdown streaming>{part}</Markdown>)
    const first = shownText(container)
    rerender(<Markdown streaming>{part + part}</Markdown>)
    expect(shownText(container).startsWith(first.slice(0, 1000))).toBe(true)
    expect(shownText(container).length).toBeLessThanOrEqual(PAGE_CHARS + 100)
  })

  it('plain text is never drawn as markup', () => {
    const text = `${'>'.repeat(100)} <script>alert(1)</script> <img src=x onerror=alert(1)> **bold**`
    const { container } = render(<Markdown>{text}</Markdown>)
    expect(container.querySelector('script, img, strong, blockquote')).toBeNull()
    expect(shownText(container)).toContain('<script>alert(1)</script> <img src=x onerror=alert(1)> **bold**')
  })

  it('shows a long answer in pages: "show more" draws the next, and the last page has no control', async () => {
    const paragraphs = Array.from({ length: 3_000 }, (_, i) => `Paragraph ${i} with a few **words**.`)
    const text = paragraphs.join('\n\n')
    const { container } = render(<Markdown>{text}</Markdown>)
    expect(container.querySelector('strong')).not.toBeNull()
    expect(shownText(container)).not.toContain('Paragraph 2999 ')
    let clicks = 0
    while (screen.queryByRole('button', { name: /show more/i })) {
      fireEvent.click(screen.getByRole('button', { name: /show more/i }))
      clicks++
    }
    expect(clicks).toBe(Math.ceil(text.length / PAGE_CHARS) - 1)
    await allDrawn(container)
    expect(container.querySelectorAll('p').length).toBe(3_000)
    expect(shownText(container)).toContain('Paragraph 2999 with a few words.')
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
