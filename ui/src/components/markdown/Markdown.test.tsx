import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../lib/i18n'
import { bridge } from '../../lib/protocol'
import { Markdown, ParsedMarkdown } from './Markdown'
import { localImageCache } from './useLocalImage'

// Every code text looked at for a path: once per drawing of a code span.
const pathLookups = vi.hoisted(() => [] as string[])
vi.mock('./inlinePath', async (importOriginal) => {
  const real = await importOriginal<typeof import('./inlinePath')>()
  return {
    ...real,
    parseInlinePathToken: (text: string) => {
      pathLookups.push(text)
      return real.parseInlinePathToken(text)
    },
  }
})

interface Frame {
  id: string
  channel: string
  params?: Record<string, unknown>
}
const sent: Frame[] = []
let opened: unknown[][] = []

beforeEach(() => {
  sent.length = 0
  opened = []
  localImageCache.clear()
  bridge.attach((text) => sent.push(JSON.parse(text)))
  vi.spyOn(console, 'info').mockImplementation((...args: unknown[]) => void opened.push(args))
})
afterEach(() => {
  cleanup()
  bridge.detach()
})

// A long text is drawn over several frames; this waits for the last.
const allDrawn = (root: Element) => waitFor(() => expect(root.querySelector('[data-drawing]')).toBeNull())

const answer = (frame: Frame, reply: { result?: unknown; error?: unknown }) =>
  act(async () => bridge.handleIncoming({ kind: 'response', id: frame.id, ...reply }))

describe('Markdown text fixes', () => {
  it('bolds a CJK word before a full-width colon and ends a URL before CJK text', () => {
    const { container } = render(<Markdown>{'这是**重要**：注意 https://example.com/a中文'}</Markdown>)
    expect(container.querySelector('strong')?.textContent?.replace(/\u200b/g, '')).toBe('重要')
    expect(container.querySelector('a')?.getAttribute('href')).toBe('https://example.com/a')
  })

  // The text after a cut link stays, in the same paragraph and after a line break.
  it.each([
    ['see https://example.com/a中文 then more text', 'https://example.com/a', 'see https://example.com/a中文 then more text'],
    ['see https://example.com/a中文 then\nnext line', 'https://example.com/a', 'see https://example.com/a中文 then\nnext line'],
    ['请看https://example.com/a。然后', 'https://example.com/a', '请看https://example.com/a。然后'],
    ['x https://example.com/b，再 `code` 之后', 'https://example.com/b', 'x https://example.com/b，再 code 之后'],
  ])('a link cut before CJK text: %j', (text, href, shown) => {
    const { container } = render(<Markdown>{text}</Markdown>)
    expect([...container.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual([href])
    expect(container.textContent?.replace(/\u200b/g, '')).toBe(shown)
  })

  // Raw HTML is never drawn as HTML; its text stays, literally.
  it.each([
    ['returns Promise<void> when done', 'returns Promise<void> when done'],
    ['Use the <details> element', 'Use the <details> element'],
    ['<details>\n<summary>More</summary>\n</details>', '<details>\n<summary>More</summary>\n</details>'],
    ['a <script>alert(1)</script> b', 'a <script>alert(1)</script> b'],
    ['- item with <b>tag</b>', 'item with <b>tag</b>'],
  ])('raw HTML shows as text: %j', (text, shown) => {
    const { container } = render(<Markdown>{text}</Markdown>)
    expect(container.textContent?.trim()).toBe(shown)
    expect(container.querySelector('details, summary, script, b')).toBeNull()
  })

  it('keeps single line breaks and renders tables in a scrolling box', () => {
    const { container } = render(<Markdown>{'one\ntwo\n\n| a | b |\n|---|---|\n| 1 | 2 |'}</Markdown>)
    expect(container.querySelectorAll('br')).toHaveLength(1)
    expect(container.querySelector('.overflow-x-auto > table')).toBeTruthy()
  })
})

describe('plain paragraphs drawn without the parser', () => {
  // Whatever the shortcut takes must come out as the parser draws it; the rest goes to the parser.
  it.each([
    'Question 12: why why why',
    'Hello, world! (This is fine.) 100% sure; "quoted" and \'single\' - done.',
    'one line\nsecond line\nthird',
    'trailing blank lines\n\n\n',
    'Ünïcödé 文字 和 日本語 テキスト, emoji-free: ok',
    'ends with colon:',
    '1. an ordered item',
    '2) another',
    '2024 was a year',
    'e.g. an abbreviation',
    'see src/app.ts here',
    'README.md and notes.txt',
    'www.example.com',
    'mail a@b.com',
    'two trailing spaces  \nnext',
    'Title\n===',
    'Title\n---',
    '- a bullet',
    '+ plus',
    '# heading',
    '> quote',
    '&amp; &copy;',
    'a <b>tag</b>',
    'snake_case and *stars*',
    'C:\\Windows\\path',
    'time 12:30 and 3.14',
    '  indented',
    'tab\there',
    'a|b',
    '~strike~ text',
  ])('%j', (text) => {
    const { container } = render(<Markdown enableInlineCodeOpen>{text}</Markdown>)
    const shown = container.querySelector('.markdown-group')?.innerHTML
    cleanup()
    const { container: parsed } = render(<ParsedMarkdown text={text} />)
    expect(shown).toBe(parsed.innerHTML)
  })
})

describe('a streamed answer', () => {
  // Highlighted code carries the highlighter's spans; code still being written is one plain text.
  const spans = (el: Element | null) => el?.querySelectorAll('span').length ?? 0

  it.each([
    ['a fence opening its piece', 'intro\n\n```ts\nconst a = 1\n'],
    ['a fence after text in one piece', 'intro\n```ts\nconst a = 1\n'],
  ])('shows an unclosed code block as plain text, then highlights it once closed: %s', async (_name, open) => {
    const { container, rerender } = render(<Markdown streaming>{open}</Markdown>)
    const block = () => container.querySelector('[data-code-block]')
    expect(block()?.textContent).toContain('TypeScriptconst a = 1')
    expect(spans(block()?.querySelector('pre') ?? null)).toBe(0)
    expect(container.textContent).toContain('intro')
    rerender(<Markdown streaming>{`${open}\`\`\`\n\nafter`}</Markdown>)
    expect(container.textContent).toContain('after')
    await waitFor(() => expect(spans(block()?.querySelector('code') ?? null)).toBeGreaterThan(0))
  })

  it('draws a finished block plain at once and colours it slice by slice to the same text', async () => {
    const code = Array.from({ length: 200 }, (_, i) => (i === 90 ? '/* a comment\nacross lines */' : `const value${i} = compute(${i}) // line ${i}`)).join('\n')
    const { container } = render(<Markdown>{`\`\`\`ts\n${code}\n\`\`\``}</Markdown>)
    const shown = () => container.querySelector('[data-code-block] code')
    expect(shown()?.textContent).toBe(code)
    expect(spans(shown())).toBe(0)
    await waitFor(() => expect(container.querySelector('[data-highlight="done"]')).toBeTruthy())
    expect(shown()?.textContent).toBe(code)
    expect(shown()?.querySelectorAll('span').length).toBeGreaterThan(400)
    // The comment that spans two lines stays one comment.
    expect([...(shown()?.querySelectorAll('span') ?? [])].some((s) => s.textContent === '/* a comment\nacross lines */')).toBe(true)
    // Drawn again (scrolled back into view): coloured at once.
    cleanup()
    const again = render(<Markdown>{`\`\`\`ts\n${code}\n\`\`\``}</Markdown>)
    expect(again.container.querySelector('[data-highlight="done"]')).toBeTruthy()
  })

  // The growing piece is drawn again for every fragment; the code spans it already showed are not.
  it.each([
    ['paragraph (drawn without the parser)', (i: number) => ` and \`src/f${i}.ts\``],
    ['list (drawn by the parser)', (i: number) => `\n- item \`src/f${i}.ts\` [link](https://example.com/${i})`],
  ])('a streamed %s draws each inline code span once', (_name, fragment) => {
    let text = 'Start'
    const { rerender } = render(
      <Markdown enableInlineCodeOpen streaming>
        {text}
      </Markdown>,
    )
    pathLookups.length = 0
    for (let i = 0; i < 20; i++) {
      text += fragment(i)
      rerender(
        <Markdown enableInlineCodeOpen streaming>
          {text}
        </Markdown>,
      )
    }
    const files = Array.from({ length: 20 }, (_, i) => `src/f${i}.ts`)
    expect(screen.getAllByRole('button', { name: /^Open "/ }).map((b) => b.textContent)).toEqual(files)
    expect(pathLookups).toEqual(files)
  })

  it('renders a long growing answer in groups that match a one-shot render', async () => {
    const text = Array.from({ length: 60 }, (_, i) => (i % 7 === 3 ? `- item ${i}\n- next\n\n` : `Paragraph **${i}**.\n\n`)).join('')
    const { container, rerender } = render(<Markdown streaming>{''}</Markdown>)
    for (let n = 0; n <= text.length; n += 37) rerender(<Markdown streaming>{text.slice(0, n)}</Markdown>)
    rerender(<Markdown>{text}</Markdown>)
    const grown = container.innerHTML
    cleanup()
    const { container: once } = render(<Markdown>{text}</Markdown>)
    await allDrawn(once)
    expect(grown).toBe(once.innerHTML)
    expect(once.querySelectorAll('.markdown-body > .markdown-group').length).toBe(3)
    expect(once.querySelectorAll('strong')).toHaveLength(51)
  })
})

describe('a long text drawn over frames', () => {
  const sections = (n: number) =>
    Array.from(
      { length: n },
      (_, i) => `## Part ${i}\n\nSome **text** with \`code\` and a [link](https://example.com/${i}).\n\n- a\n- b\n\n\`\`\`js\nconsole.log(${i})\n\`\`\`\n`,
    ).join('\n')

  it('draws a slice with the text and the rest in later frames, ending as one render would', async () => {
    // About ten times the first slice: several frames, and light enough for a loaded machine's jsdom.
    const count = 40
    const text = sections(count)
    const { container } = render(<Markdown>{text}</Markdown>)
    const first = container.querySelectorAll('h2').length
    expect(first).toBeGreaterThan(0)
    expect(first).toBeLessThan(count)
    expect(container.querySelector('.markdown-body')?.hasAttribute('data-drawing')).toBe(true)
    await allDrawn(container)
    expect(container.querySelectorAll('h2')).toHaveLength(count)
    expect(container.querySelectorAll('[data-code-block]')).toHaveLength(count)
    expect(container.querySelector('h2')?.textContent).toBe('Part 0')
  })

  // In the app a slice's style and layout took as long as drawing it, in the same block: a slice
  // whose layout is slow must be followed by smaller ones, not by ever larger ones.
  it('sizes its slices by their layout too', async () => {
    let clock = 0
    vi.spyOn(performance, 'now').mockImplementation(() => clock)
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(() => {
      clock += 200
      return 0
    })
    const { container } = render(<Markdown>{sections(40)}</Markdown>)
    const headings = [container.querySelectorAll('h2').length]
    const observer = new MutationObserver(() => headings.push(container.querySelectorAll('h2').length))
    observer.observe(container, { childList: true, subtree: true })
    await allDrawn(container)
    observer.disconnect()
    expect(headings.at(-1)).toBe(40)
    const added = headings.map((n, i) => n - (headings[i - 1] ?? 0))
    // The least slice holds a few sections.
    expect(Math.max(...added)).toBeLessThanOrEqual(5)
  })

  it('shows what a stream adds at once, and a short text in one render', () => {
    const { container, rerender } = render(<Markdown streaming>{'Short.'}</Markdown>)
    expect(container.querySelector('[data-drawing]')).toBeNull()
    let text = 'Short.'
    for (let i = 0; i < 80; i++) {
      text += `\n\nParagraph **${i}** of the stream.`
      rerender(<Markdown streaming>{text}</Markdown>)
      expect(container.querySelectorAll('strong')).toHaveLength(i + 1)
    }
  })
})

describe('paths in code', () => {
  it('opens inline code paths only with opening enabled; commands stay code', () => {
    const text = 'see `src/main.ts`, `README.md` and `npm run build`'
    const { rerender } = render(<Markdown>{text}</Markdown>)
    expect(screen.queryByRole('button', { name: 'Open "src/main.ts"' })).toBeNull()
    rerender(<Markdown enableInlineCodeOpen>{text}</Markdown>)
    fireEvent.click(screen.getByRole('button', { name: 'Open "src/main.ts"' }))
    fireEvent.keyDown(screen.getByRole('button', { name: 'Open "README.md"' }), { key: 'Enter' })
    expect(screen.queryByRole('button', { name: /npm run build/ })).toBeNull()
    expect(opened).toEqual([
      ['[chat] open direct:', 'src/main.ts'],
      ['[chat] open root-first:', 'README.md'],
    ])
  })

  it('links only the path lines of a fenced block; one line stays a block', () => {
    const { container } = render(<Markdown enableInlineCodeOpen>{'```\nls\nsrc/app.ts\necho done\n```\n\n```\nsingle\n```'}</Markdown>)
    expect(container.querySelectorAll('[data-code-block]')).toHaveLength(2)
    expect(screen.getAllByRole('button', { name: /^Open "/ }).map((b) => b.textContent)).toEqual(['src/app.ts'])
    expect(container.textContent).toContain('echo done')
  })

  it('keeps the path line a link and colours the other lines once highlighted', async () => {
    const { container } = render(<Markdown enableInlineCodeOpen>{'```bash\nls -la\nsrc/app.ts\necho "done"\n```'}</Markdown>)
    await waitFor(() => expect(container.querySelector('[data-highlight="done"]')).toBeTruthy())
    expect(container.querySelector('[data-code-block] code')?.textContent).toBe('ls -la\nsrc/app.ts\necho "done"')
    expect(screen.getAllByRole('button', { name: /^Open "/ }).map((b) => b.textContent)).toEqual(['src/app.ts'])
    expect([...container.querySelectorAll('code span span')].map((s) => s.textContent)).toContain('"done"')
  })
})

describe('images', () => {
  it('loads a local image through the backend and shows the failure box', async () => {
    const { container, unmount } = render(<Markdown>{'![shot](/tmp/shot.png)'}</Markdown>)
    expect(sent.map((f) => [f.channel, f.params])).toEqual([['workspace.readImageBase64', { filePath: '/tmp/shot.png' }]])
    expect(container.querySelector('.animate-pulse')).toBeTruthy()
    await answer(sent[0], { error: 'ENOENT' })
    expect(screen.getByText('[图片加载失败: shot]')).toBeTruthy()
    unmount()
    // Failures are not cached: a new view asks again.
    render(<Markdown>{'![shot](/tmp/shot.png)'}</Markdown>)
    expect(sent).toHaveLength(2)
    await answer(sent[1], { result: { dataUri: 'data:image/png;base64,AAAA' } })
    expect(document.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA')
    render(<Markdown>{'![again](/tmp/shot.png)'}</Markdown>)
    expect(sent).toHaveLength(2)
  })

  it('refuses a data URI of another type from the backend', async () => {
    render(<Markdown>{'![x](/tmp/x.png)'}</Markdown>)
    await answer(sent[0], { result: { dataUri: 'data:text/html;base64,PHNjcmlwdD4=' } })
    expect(screen.getByText('[图片加载失败: x]')).toBeTruthy()
    expect(localImageCache.size).toBe(0)
  })

  it('fetches an image on a network share only after a click', () => {
    render(<Markdown>{'![share](\\\\\\\\host\\\\share\\\\a.png)'}</Markdown>)
    expect(sent).toEqual([])
    fireEvent.click(screen.getByText('Load image from network share'))
    expect(sent.map((f) => f.params?.filePath)).toEqual(['\\\\host\\share\\a.png'])
  })

  it('shows remote images without a referrer, relative ones as they are, and no script URLs', () => {
    const { container } = render(<Markdown>{'![r](https://x.org/a.png) ![rel](img/b.png) [bad](javascript:alert(1))'}</Markdown>)
    const images = [...container.querySelectorAll('img')]
    expect(images.map((i) => [i.getAttribute('src'), i.getAttribute('referrerpolicy')])).toEqual([
      ['https://x.org/a.png', 'no-referrer'],
      ['img/b.png', 'no-referrer'],
    ])
    expect(container.querySelector('a')?.getAttribute('href')).toBe('')
    expect(sent).toEqual([])
  })
})
