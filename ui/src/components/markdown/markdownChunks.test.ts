import { describe, expect, it } from 'vitest'
import { chunkPiece, joinCtx } from './markdownChunks'

const items = (n: number, marker = '-', gap = '') => Array.from({ length: n }, (_, i) => `${marker.replace('N', String(i + 1))} item ${i}\n${gap}`).join('')
const rows = (n: number) => `| a | b |\n|---|---|\n${Array.from({ length: n }, (_, i) => `| ${i} | x |\n`).join('')}`

describe('chunkPiece', () => {
  // [name, text, whether it is cut]
  it.each([
    ['a tight list', items(40), true],
    ['a loose list', items(40, '-', '\n'), true],
    ['a numbered list', items(40, 'N.'), true],
    ['items with nested lines', Array.from({ length: 30 }, (_, i) => `- item ${i}\n  - sub\n\n  more\n`).join(''), true],
    ['a table', rows(60), true],
    ['a list after a paragraph', `Files:\n${items(40)}`, true],
    ['a short piece', items(3), false],
    ['a paragraph of lines', 'a line of words\n'.repeat(40), false],
    ['numbers that cannot interrupt a paragraph', `Lines:\n${items(40, '2.')}`, false],
    ['a lazy line, then items', `- a\nlazy\n${items(40)}`, false],
    ['raw HTML running past blank lines', `<!--\n\n${items(40)}`, false],
    ['an HTML block up to a blank line', `<div>\n${items(40)}`, false],
    ['items inside a fence', `\`\`\`\n${items(40)}\`\`\`\n`, false],
    ['a link definition', `${items(40)}[a]: https://example.com\n`, false],
    ['pipes with no delimiter row', `| a | b |\n${'| 1 | 2 |\n'.repeat(60)}`, false],
    ['a delimiter row of another width', `| a | b |\n|---|\n${'| 1 | 2 |\n'.repeat(60)}`, false],
  ])('%s', (_name, text, cut) => {
    const chunks = chunkPiece(text, 100)
    expect(chunks.map((c) => c.text).join('')).toBe(text)
    expect(chunks.length > 1).toBe(cut)
  })

  it('says how each chunk joins: numbering goes on, rows carry the header', () => {
    const list = chunkPiece(items(40, 'N.'), 100)
    expect(joinCtx(list[0].ctx)).toMatchObject({ kind: 'list', top: false, bottom: true })
    const second = joinCtx(list[1].ctx)!
    expect(second).toMatchObject({ kind: 'list', top: true, bottom: true })
    expect(second.start).toBe(list[0].text.split('\n').filter(Boolean).length + 1)
    expect(joinCtx(list.at(-1)!.ctx)).toMatchObject({ top: true, bottom: false })
    const table = chunkPiece(rows(60), 100)
    expect(joinCtx(table[1].ctx)).toMatchObject({ kind: 'rows', top: true, head: '| a | b |\n|---|---|\n' })
    expect(table[1].text.startsWith('| ')).toBe(true)
  })
})
