import { describe, expect, it } from 'vitest'
import { cleanPathToken, extractFileNameToken, extractPathToken, joinWrappedLines, trimTokenEdges } from './pathTokens'

describe('token cleaning', () => {
  it.each([
    ['(src/app.ts:42).', 'src/app.ts'],
    ['  "a.ts",  ', 'a.ts'],
    ['`x.md`!?', 'x.md'],
    ['<[{a.ts}]>', 'a.ts'],
    ['a.ts#L3-L4', 'a.ts'],
    ['a.ts#l3', 'a.ts#l3'],
    ['.env', '.env'],
  ])('cleanPathToken(%j) is %j', (text, expected) => {
    expect(cleanPathToken(text)).toBe(expected)
  })

  it('trims edges until nothing changes', () => {
    expect(trimTokenEdges('. (x) .')).toBe('. (x')
    expect(trimTokenEdges('((a.ts)).)')).toBe('a.ts')
  })

  it.each([
    ['plain', 'plain'],
    ['very-long-na\n    me.md', 'very-long-name.md'],
    ['a\r\n\t b', 'ab'],
    ['a b\nc', null],
    ['a\n \n b', 'ab'],
  ])('joinWrappedLines(%j) is %j', (text, expected) => {
    expect(joinWrappedLines(text)).toBe(expected)
  })
})

describe('extractPathToken', () => {
  it.each([
    ['(src/app.ts:42).', 'src/app.ts'],
    ['./src/a.ts', 'src/a.ts'],
    ['.\\src\\a.ts', 'src/a.ts'],
    ['src\\lib\\a.ts', 'src/lib/a.ts'],
    ['./a.ts', null],
    ['example.com/a/b.ts', null],
    ['docs.internal/a.md', null],
    ['v1.2/a.md', 'v1.2/a.md'],
    ['.github/workflows/ci.yml', '.github/workflows/ci.yml'],
    ['../a/b.ts', null],
    ['a/../b.ts', null],
    ['README.md', 'README.md'],
    ['Makefile', 'Makefile'],
    ['notes.md', null],
    ['C:\\x\\y.ts', 'C:\\x\\y.ts'],
    ['C:\\x\\\\y.ts', null],
    ['C:\\x\\..\\y.ts', null],
    ['C:x.ts', null],
    ['\\x\\y.ts', null],
    ['\\\\host\\share\\a.md', '\\\\host\\share\\a.md'],
    ['/etc/hosts.txt', '/etc/hosts.txt'],
    ['/', null],
    ['/a//b.ts', null],
    ['/usr/bin/ls', null],
    ['src/my file.ts', null],
    ['~/x/a.ts', null],
    ['https://x.test/a.ts', null],
    ['data:text/plain,a.ts', null],
    ['src/a\u0007.ts', null],
    ['-x/a.ts', null],
    ['src//a.ts', null],
    ['src/report.pdf', null],
    ['   ', null],
  ])('%j gives %j', (text, expected) => {
    expect(extractPathToken(text)).toBe(expected)
  })

  it.each([
    ['../a/b.ts', '../a/b.ts'],
    ['../../a.ts', '../../a.ts'],
    ['../a/../b.ts', null],
    ['..', null],
  ])('%j with parent traversal gives %j', (text, expected) => {
    expect(extractPathToken(text, { allowParentTraversal: true })).toBe(expected)
  })
})

describe('extractFileNameToken', () => {
  it.each([
    ['notes.md', 'notes.md'],
    ['"notes.md",', 'notes.md'],
    ['very-long-na\n    me.md', 'very-long-name.md'],
    ['a b.md', null],
    [`${'x'.repeat(253)}.md`, null],
    [`${'x'.repeat(252)}.md`, `${'x'.repeat(252)}.md`],
    ['src/a.ts', null],
    ['..', null],
    ['.', null],
    ['~notes.md', null],
    ['C:a.md', null],
    ['mailto:a.md', null],
    ['notes.bin', null],
    ['Dockerfile', 'Dockerfile'],
  ])('%j gives %j', (text, expected) => {
    expect(extractFileNameToken(text)).toBe(expected)
  })
})
