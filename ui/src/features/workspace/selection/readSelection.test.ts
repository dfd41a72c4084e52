import { afterEach, describe, expect, it } from 'vitest'
import { placePopover, readSelection } from './readSelection'

const viewport = { width: 1000, height: 800 }

describe('popover placement', () => {
  it.each([
    ['below the selection, centred', { top: 100, bottom: 120, left: 400, width: 100 }, { top: 128, left: 450 }],
    ['kept 8 px inside the right edge', { top: 100, bottom: 120, left: 980, width: 10 }, { top: 128, left: 1000 - 8 - 160 }],
    ['kept inside the left edge', { top: 100, bottom: 120, left: 0, width: 10 }, { top: 128, left: 8 + 160 }],
    ['above when there is no room below', { top: 750, bottom: 770, left: 400, width: 100 }, { top: 750 - 8 - 32, left: 450 }],
  ])('%s', (_name, rect, expected) => {
    expect(placePopover(rect, viewport)).toMatchObject(expected)
  })

  it('a narrow window shrinks the popover', () => {
    expect(placePopover({ top: 0, bottom: 10, left: 0, width: 10 }, { width: 100, height: 800 })).toMatchObject({ width: 84, left: 50 })
  })
})

describe('reading a selection', () => {
  afterEach(() => {
    document.body.innerHTML = ''
    document.getSelection()?.removeAllRanges()
  })

  function select(html: string, from: string, to = from): Selection {
    document.body.innerHTML = html
    const a = document.getElementById(from)!.firstChild!
    const b = document.getElementById(to)!.firstChild!
    const range = document.createRange()
    range.setStart(a, 0)
    range.setEnd(b, b.textContent!.length)
    // jsdom has no layout; give the range a box.
    range.getBoundingClientRect = () => ({ top: 10, bottom: 20, left: 10, width: 50, height: 10, right: 60, x: 10, y: 10, toJSON: () => ({}) })
    const selection = document.getSelection()!
    selection.removeAllRanges()
    selection.addRange(range)
    return selection
  }

  it.each([
    ['<div data-selection-open><span id="a">src/app.ts</span></div>', 'direct', 'app.ts'],
    ['<div data-selection-open><span id="a">package.json</span></div>', 'root-first', 'package.json'],
    ['<div data-selection-open><span id="a">notes.md</span></div>', 'basename', 'notes.md'],
  ])('%s gives a %s popover', (html, kind, label) => {
    expect(readSelection(select(html, 'a'), viewport)).toMatchObject({ kind, label })
  })

  it.each([
    ['outside a marked element', '<div><span id="a">src/app.ts</span></div>', 'a', 'a'],
    ['inside inline code', '<div data-selection-open><code id="a">src/app.ts</code></div>', 'a', 'a'],
    ['ending in a code block', '<div data-selection-open><span id="a">see</span><pre id="b">src/app.ts</pre></div>', 'a', 'b'],
    ['across two messages', '<div data-selection-open><span id="a">src/</span></div><div data-selection-open><span id="b">app.ts</span></div>', 'a', 'b'],
    ['not a file', '<div data-selection-open><span id="a">hello world</span></div>', 'a', 'a'],
  ])('nothing %s', (_name, html, from, to) => {
    expect(readSelection(select(html, from, to), viewport)).toBeNull()
  })
})
