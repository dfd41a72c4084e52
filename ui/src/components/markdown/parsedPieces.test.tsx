import { cleanup, render, waitFor } from '@testing-library/react'
import { Fragment } from 'react'
import ReactMarkdown from 'react-markdown'
import { afterEach, describe, expect, it } from 'vitest'
import '../../lib/i18n'
import { padBoldMarkers, separateUrlFromCjk } from '../../lib/text'
import { Markdown } from './Markdown'
import { splitMarkdownBlocks } from './markdownBlocks'
import { components, drawParsedTogether, rehypePlugins, remarkPlugins, urlTransform } from './parsedPieces'

afterEach(cleanup)

const fix = (text: string) => separateUrlFromCjk(padBoldMarkers(text))

// What react-markdown draws for one piece on its own.
function alone(piece: string): string {
  const { container } = render(
    <ReactMarkdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={components} urlTransform={urlTransform} skipHtml>
      {piece}
    </ReactMarkdown>,
  )
  const html = container.innerHTML
  cleanup()
  return html
}

// Texts whose pieces a careless join would draw otherwise: a list continued past a blank line
// (one loose list), raw HTML that runs past one, and the usual blocks between them.
const TEXTS: [string, string][] = [
  ['lists continued past a blank line', '- a\n- b\n\n- c\n\nthen\n\n1. one\n\n2. two\n\n* star\n\n+ plus\n\n- > quoted item\n\n- next'],
  [
    'a list after other blocks',
    '## Title\n\nSome **text** with `code` and a [link](https://example.com/1).\n\n- a\n- b\n\n```js\nconsole.log(1)\n```\n\n## Next\n\n- c',
  ],
  ['raw HTML past blank lines', '<!-- a comment\n\nstill the comment -->\n\nafter\n\n<pre>\nx\n\ny\n</pre>\n\nand <b>inline</b> html\n\n<div>\n\ntext'],
  ['quotes, tables, rules and headings', '> quote\n> more\n\n> another\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n* * *\n\nTitle\n===\n\n---\n\n### h3 *em*'],
  [
    'GFM pieces',
    '- [ ] task\n- [x] done\n\n~~strike~~ and ~one~\n\nwww.example.com and mail a@b.com and https://x.org/path?q=1\n\nfootnote ref [^1] with no definition',
  ],
  [
    'breaks, entities, images and paths',
    'one\ntwo  \nthree\\\nfour\n\n&amp; &copy; &#35;\n\n![alt](img/a.png) and ![r](https://x.org/a.png)\n\nsee `src/app.ts` and [file](./notes.md) and [bad](javascript:alert(1))',
  ],
  ['CJK next to links and bold', '这是**重要**：注意 https://example.com/a中文\n\n请看https://example.com/a。然后\n\n**Note:** read `src/app.ts`'],
  ['indented code and lazy lines', 'para\n\n    indented code\n\n    more code\n\nnext\nlazy\n\n> q\nlazy too\n\nend'],
  ['a list in the middle of a piece', 'intro\n- a\n- b\n\n- c\n\nend\n\nmore'],
  ['CRLF line ends', 'a\r\n\r\n- b\r\n\r\n- c\r\n\r\nd'],
]

describe('finished pieces parsed together', () => {
  it.each(TEXTS)('draw as each parses alone: %s', (_name, text) => {
    const pieces = splitMarkdownBlocks(text).map(fix)
    expect(pieces.length).toBeGreaterThan(2)
    const expected = pieces.map(alone).join('')
    const { container } = render(
      <>
        {drawParsedTogether(pieces).map((node, i) => (
          <Fragment key={i}>{node}</Fragment>
        ))}
      </>,
    )
    expect(container.innerHTML).toBe(expected)
  })

  it.each(TEXTS)('an answer draws as its pieces alone would: %s', async (_name, text) => {
    const expected = splitMarkdownBlocks(text)
      .map((piece) => alone(fix(piece)))
      .join('')
    const { container } = render(<Markdown>{text}</Markdown>)
    await waitFor(() => expect(container.querySelector('[data-drawing]')).toBeNull())
    expect([...container.querySelectorAll('.markdown-group')].map((group) => group.innerHTML).join('')).toBe(expected)
  })
})
