import { describe, expect, it } from 'vitest'
import { buildDiffView, countDiffLines, cutLines, diffLineKind, findImagePaths, formatLocation, fullOutputKb } from './toolOutput'

describe('fullOutputKb', () => {
  const cut = (originalSize?: number) => ({ type: 'content', truncated: true, originalSize })
  it.each([
    [[cut(1000), cut(300)], 1],
    [[cut(100), cut(200)], 1],
    [[cut(2000), cut(1000)], 3],
    [[cut(1536)], 2],
    [[cut(), cut()], null],
  ])('%o gives %s KB', (items, kb) => {
    expect(fullOutputKb(items, undefined)).toEqual({ kb })
  })
  it('shows no button when nothing was cut, one for a cut item list', () => {
    expect(fullOutputKb([{ type: 'content', originalSize: 5000 }], undefined)).toBeNull()
    expect(fullOutputKb([], true)).toEqual({ kb: null })
  })
})

describe('diffs', () => {
  it('counts one insertion and one deletion for two different one-line texts', () => {
    const view = buildDiffView({ type: 'diff', path: '/p/src/a.ts', oldText: 'old\n', newText: 'new\n' })
    expect(view).toMatchObject({ name: 'a.ts', insertions: 1, deletions: 0 + 1 })
  })
  it('treats a missing side as empty and both missing as nothing', () => {
    expect(buildDiffView({ type: 'diff', newText: 'a\nb\n' })).toMatchObject({ name: 'file', insertions: 2, deletions: 0 })
    expect(buildDiffView({ type: 'diff', path: 'x' })).toBeNull()
  })
  it('does not count header lines', () => {
    expect(countDiffLines('--- a\n+++ a\n@@ -1 +1 @@\n-x\n+y\n+z\n\\ No newline at end of file')).toEqual({ insertions: 2, deletions: 1 })
  })
  it.each([
    ['Index: a', 'hidden'],
    ['===================', 'hidden'],
    ['diff --git a b', 'hidden'],
    ['--- a', 'meta'],
    ['-x', 'deletion'],
    ['+y', 'insertion'],
    ['@@ -1 +1 @@', 'hunk'],
    [' ctx', 'plain'],
  ])('line %s is %s', (line, kind) => {
    expect(diffLineKind(line)).toBe(kind)
  })
})

describe('cutLines', () => {
  const text = Array.from({ length: 120 }, (_, i) => `line ${i}`).join('\n')
  it('shows 50 of 120 lines and counts the other 70', () => {
    const { shown, hiddenCount } = cutLines(text, false)
    expect(shown.split('\n')).toHaveLength(50)
    expect(hiddenCount).toBe(70)
  })
  it('shows everything when expanded or short', () => {
    expect(cutLines(text, true)).toEqual({ shown: text, hiddenCount: 0 })
    expect(cutLines('a\nb', false)).toEqual({ shown: 'a\nb', hiddenCount: 0 })
  })
})

describe('findImagePaths', () => {
  it('finds distinct absolute image paths of every form', () => {
    const text = 'saved /tmp/a.png and (C:\\shots\\b.JPG), "\\\\host\\share\\c.webp", /tmp/a.png again'
    expect(findImagePaths(text)).toEqual(['/tmp/a.png', 'C:\\shots\\b.JPG', '\\\\host\\share\\c.webp'])
  })
  it('skips relative paths, URLs and other extensions', () => {
    expect(findImagePaths('./img/a.png https://x.org/b.png /tmp/notes.txt src/c.gif')).toEqual([])
  })
})

describe('formatLocation', () => {
  it.each([
    [{ path: 'p' }, 'p'],
    [{ path: 'p', lineStart: 3, lineEnd: 3 }, 'p:3'],
    [{ path: 'p', lineStart: 3, lineEnd: 9 }, 'p:3-9'],
  ])('%o gives %s', (location, text) => {
    expect(formatLocation(location)).toBe(text)
  })
})
