import { cleanup, render } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import '../../lib/i18n'
import { padBoldMarkers, separateUrlFromCjk } from '../../lib/text'
import { Markdown, ParsedMarkdown } from './Markdown'
import { MarkdownSettingsContext } from './markdownContext'
import { fencedBlock, inlineParagraph } from './parseBypass'

afterEach(cleanup)

const SETTINGS = { enableInlineCodeOpen: true, baseDir: null }
const fix = (text: string) => separateUrlFromCjk(padBoldMarkers(text))

// The shortcut's output must be the parser's, byte for byte.
function expectSameAsParser(text: string, fixed: string) {
  const { container: parsed } = render(
    <MarkdownSettingsContext.Provider value={SETTINGS}>
      <ParsedMarkdown text={fixed} />
    </MarkdownSettingsContext.Provider>,
  )
  const expected = parsed.innerHTML
  cleanup()
  const { container } = render(<Markdown enableInlineCodeOpen>{text}</Markdown>)
  expect(container.querySelector('.markdown-group')?.innerHTML).toBe(expected)
}

// Whatever a shortcut takes must come out as the parser draws it; `taken` says whether it should
// take the text at all (so that a case the shortcut turns down still checks the parser's way).
describe('pieces drawn without the parser', () => {
  it.each<[string, boolean]>([
    ['Some **markdown** text with `code`. Some **markdown** text with `code`.', true],
    ['**Note:** read `src/app.ts` first', true],
    ['`npm install` then `npm test`', true],
    ['run `a && b <c> &amp;` now', true],
    ['bold at the end **done.**', true],
    ['see (**quoted**) and "**this**", `x`: ok', true],
    ['first **line**\nsecond `line`\nthird', true],
    ['`code` alone', true],
    ['**bold** alone', true],
    ['1. **item**', false],
    ['- **item**', false],
    ['**a** **b** c', true],
    ['**a****b**', false],
    ['`a``b`', false],
    ['``a``', false],
    ['` spaced `', false],
    ['*em* and **bold**', false],
    ['**bold `code` inside**', false],
    ['**open only', false],
    ['**a\nb**', false],
    ['see **www.example.com**', false],
    ['e.g.`x`', false],
    ['`x`\n===', false],
    ['**Title**\n---', false],
    ['a `b` c  \nd', false],
    ['**ünïcödé** 文字 `日本語`', true],
    ['`**x**` stays code', true],
    ['trailing `code`\n\n', true],
    ['word**bold**word and a`b`c', true],
    ["it's **don't** 50% **off**", true],
    ['Done:\n`a` `b`', true],
    ['`a`.`b`', false],
  ])('%j', (text, taken) => {
    const fixed = fix(text)
    expect(inlineParagraph(fixed) !== null).toBe(taken)
    expectSameAsParser(text, fixed)
  })

  it.each<[string, boolean]>([
    ['```js\nconsole.log(1)\n```', true],
    ['```\nplain\n  indented\n\ttab\n```\n\n', true],
    ['```c++\nint x;\n```', true],
    ['```ts\nconst a = `x`\n// ** not bold **\n```', true],
    ['```js\n```', false],
    ['```js\n\n```', false],
    ['```js title="a"\nx\n```', false],
    ['````\nx\n````', false],
    ['```\na\n```\nafter', false],
    ['```\na\n   ```\nb\n```', false],
    ['~~~\nx\n~~~', false],
    ['```\nx\n```  ', true],
    ['```\r\nx\r\n```', false],
  ])('%j', (text, taken) => {
    const fixed = fix(text)
    expect(fencedBlock(fixed) !== null).toBe(taken)
    expectSameAsParser(text, fixed)
  })
})
