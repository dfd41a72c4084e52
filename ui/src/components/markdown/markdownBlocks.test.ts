import { describe, expect, it } from 'vitest'
import { createMarkdownSplitter, splitMarkdown, splitMarkdownBlocks } from './markdownBlocks'

describe('splitMarkdownBlocks', () => {
  it.each([
    ['one paragraph', 'a\nb', ['a\nb']],
    ['two paragraphs', 'a\n\nb', ['a\n\n', 'b']],
    ['blank lines inside a fence', '```ts\nx\n\n\ny\n```\n\nafter', ['```ts\nx\n\n\ny\n```\n\n', 'after']],
    ['tilde fence closed only by tildes', '~~~\na\n```\n\nb\n~~~\n\nc', ['~~~\na\n```\n\nb\n~~~\n\n', 'c']],
    ['an unclosed fence keeps the rest', 'x\n\n```\na\n\nb', ['x\n\n', '```\na\n\nb']],
    ['indented continuation stays', '- item\n\n  more\n\nnext', ['- item\n\n  more\n\n', 'next']],
    ['definitions keep one piece', 'see [a][1]\n\n[1]: http://x', ['see [a][1]\n\n[1]: http://x']],
    ['empty', '', []],
  ])('%s', (_name, text, pieces) => {
    const result = splitMarkdownBlocks(text)
    expect(result).toEqual(pieces)
    expect(result.join('')).toBe(text)
  })

  it('keeps finished pieces identical while the text grows', () => {
    const text = 'para one\n\n```js\nconst a = 1\n\nconst b = 2\n```\n\npara two grows'
    let previous: string[] = []
    for (let n = 1; n <= text.length; n++) {
      const pieces = splitMarkdownBlocks(text.slice(0, n))
      expect(pieces.join('')).toBe(text.slice(0, n))
      // Every piece but the last of the earlier cut is still a piece now.
      for (let i = 0; i < previous.length - 1; i++) expect(pieces[i]).toBe(previous[i])
      previous = pieces
    }
  })

  // One splitter fed a growing text resumes from its last cut; it must cut as a fresh scan does.
  it.each([
    ['paragraphs, a list and a fence', 'a\n\n- x\n\n  y\n\n```ts\nq\n\n\nr\n```\n\nend\n\n'],
    ['a definition arriving late', 'intro\n\nsee [a][1]\n\nmore\n\n[1]: http://x\n\nafter'],
    ['a fence never closed', 'p\n\n~~~\na\n\nb'],
  ])('resumes like a fresh scan: %s', (_name, text) => {
    const splitter = createMarkdownSplitter()
    for (let n = 0; n <= text.length; n++) expect(splitter.split(text.slice(0, n))).toEqual(splitMarkdown(text.slice(0, n)))
    // A text that does not extend the last one is cut afresh.
    expect(splitter.split('other\n\ntext')).toEqual(splitMarkdown('other\n\ntext'))
  })

  it('cuts afresh a longer text that rewrote a finished piece (a whole message replacing the streamed one)', () => {
    const splitter = createMarkdownSplitter()
    splitter.split('para one\n\npara two\n\nthree')
    const rewritten = 'para One\n\npara two\n\nthree and more'
    expect(splitter.split(rewritten)).toEqual(splitMarkdown(rewritten))
    expect(splitter.split(rewritten).pieces[0]).toBe('para One\n\n')
  })
})
