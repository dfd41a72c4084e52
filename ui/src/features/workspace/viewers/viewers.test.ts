import { describe, expect, it } from 'vitest'
import { countDiffChanges, parseDiffLines } from './diffLines'
import { splitFrontMatter } from './frontMatter'
import { coverImageSource } from './MarkdownCoverImage'
import { splitGrown } from './CodeViewer'

describe('parseDiffLines', () => {
  it('numbers lines from the hunk header', () => {
    const diff = [
      'diff --git a/x b/x',
      'index 1..2',
      '--- a/x',
      '+++ b/x',
      '@@ -10,4 +10,5 @@ fn',
      ' one',
      ' two',
      '+added',
      '-removed',
      '\\ No newline at end of file',
      ' three',
    ].join('\n')
    const lines = parseDiffLines(diff)
    expect(lines.filter((l) => l.type === 'header')).toHaveLength(4)
    const body = lines.filter((l) => l.type !== 'header')
    expect(body).toEqual([
      { type: 'hunk', content: '@@ -10,4 +10,5 @@ fn' },
      { type: 'context', content: 'one', oldLineNo: 10, newLineNo: 10 },
      { type: 'context', content: 'two', oldLineNo: 11, newLineNo: 11 },
      { type: 'add', content: 'added', newLineNo: 12 },
      { type: 'del', content: 'removed', oldLineNo: 12 },
      { type: 'context', content: 'three', oldLineNo: 13, newLineNo: 13 },
    ])
  })

  it('drops text before the first hunk and counts only changed lines', () => {
    expect(parseDiffLines('preamble\n@@ -1 +1 @@\n x')).toEqual([
      { type: 'hunk', content: '@@ -1 +1 @@' },
      { type: 'context', content: 'x', oldLineNo: 1, newLineNo: 1 },
    ])
    // A removed line starting with two hyphens reads as a header and is not counted.
    expect(countDiffChanges('--- a\n+++ b\n@@ -1 +1 @@\n+x\n+y\n-z\n---- dashes\n\\ marker')).toEqual({ insertions: 2, deletions: 1 })
  })
})

describe('splitFrontMatter', () => {
  it.each([
    ['no front matter', '# Title', '# Title', null],
    ['a cover', '---\ncover: img/c.png\n---\n# T', '# T', 'img/c.png'],
    ['CRLF lines', '---\r\ncover_image: a.png\r\n---\r\nbody', 'body', 'a.png'],
    ['an empty cover falls back to hero', '---\ncover: "  "\nhero: h.jpg\n---\n', '', 'h.jpg'],
    ['invalid YAML is dropped without a cover', '---\n: : [\n---\nbody', 'body', null],
    ['a list is no mapping', '---\n- a\n---\nbody', 'body', null],
    ['only at the very start', 'x\n---\ncover: a\n---\n', 'x\n---\ncover: a\n---\n', null],
    ['an unterminated block is body', '---\ncover: a\n', '---\ncover: a\n', null],
    ['front matter at the end of the text', '---\nhero: z.png\n---', '', 'z.png'],
  ])('%s', (_name, text, body, cover) => {
    expect(splitFrontMatter(text)).toEqual({ body, coverImage: cover })
  })
})

describe('cover image source', () => {
  it.each([
    ['https://x.test/a.png', '/w/docs', { direct: 'https://x.test/a.png' }],
    ['DATA:image/png;base64,AA', null, { direct: 'DATA:image/png;base64,AA' }],
    ['img/c.png', '/w/docs', { local: '/w/docs/img/c.png' }],
    ['../c.png', 'C:\\w\\docs', { local: 'C:\\w\\c.png' }],
    ['/abs/c.png', null, { local: '/abs/c.png' }],
    ['img/c.png', null, null],
    ['\\\\host\\share\\c.png', '/w', null],
  ])('%s in %s', (src, baseDir, expected) => {
    expect(coverImageSource(src, baseDir)).toEqual(expected)
  })
})

describe('splitGrown', () => {
  const keep = (content: string) => ({ content, lines: content.split('\n') })
  it.each([
    ['a line added after a line feed', 'a\nb\n', 'a\nb\nc'],
    ['the last line grown', 'a\nb', 'a\nbc\nd'],
    ['nothing changed', 'a\nb', 'a\nb'],
    ['the text rewritten', 'a\nb\nc', 'x\nb'],
    ['the text cut short', 'a\nb\nc', 'a\nb'],
    ['no earlier text', '', 'a\n\nb'],
  ])('gives the lines a split would: %s', (_, before, after) => {
    expect(splitGrown(before === '' ? null : keep(before), after)).toEqual(after.split('\n'))
  })
  it('keeps the earlier lines when the text grew at its end', () => {
    const before = keep('first\nsecond\nthi')
    const lines = splitGrown(before, 'first\nsecond\nthird\nfourth')
    expect(lines).not.toBe(before.lines)
    expect(splitGrown({ content: 'first\nsecond\nthird\nfourth', lines }, 'first\nsecond\nthird\nfourth')).toBe(lines)
  })
})
