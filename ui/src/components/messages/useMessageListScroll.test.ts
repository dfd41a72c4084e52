import { act, renderHook } from '@testing-library/react'
import type { UIEvent } from 'react'
import type { VirtuosoHandle } from 'react-virtuoso'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { useMessageListScroll } from './useMessageListScroll'

const VIEWPORT = 600
const streaming = [{ id: 'a', role: 'assistant', isStreaming: true }]

// A scroll event of the scroller at `top`, its content `height` tall.
const scrolled = (top: number, height: number) =>
  ({ currentTarget: { scrollTop: top, scrollHeight: height, clientHeight: VIEWPORT } }) as unknown as UIEvent<HTMLElement>

// Upward from `from` to `to` in steps of at most 8 px, each too small to count as the user scrolling up.
const creep = (from: number, to: number, height: number) => {
  const moves: number[][] = []
  for (let top = from; top > to; top = Math.max(to, top - 8)) moves.push([top, height])
  return [...moves, [to, height]]
}

describe('useMessageListScroll following the output', () => {
  // Each case: the scroll events the list saw (top, content height), then whether the virtual list
  // says it is at the bottom when it asks to follow, and the answer.
  it.each([
    {
      what: 'output growing faster than the list follows: the view never moved up',
      moves: [
        [0, 700],
        [100, 900],
        [300, 1400],
        [700, 2100],
      ],
      atBottom: false,
      follow: 'auto',
    },
    {
      what: 'an upward jitter while the list lags behind the output',
      moves: [
        [0, 700],
        [400, 1400],
        [395, 1500],
      ],
      atBottom: false,
      follow: 'auto',
    },
    {
      what: 'moved up in small steps past the bottom zone',
      moves: creep(1000, 951, 1600),
      atBottom: false,
      follow: false,
    },
    {
      what: 'moved up out of the bottom zone from inside it',
      moves: creep(970, 950, 1600),
      atBottom: false,
      follow: false,
    },
    {
      what: 'moved up by more than the zone while the list lagged',
      moves: [[0, 700], ...creep(400, 351, 1400)],
      atBottom: false,
      follow: false,
    },
    {
      what: 'moved away and back into the bottom zone',
      moves: [...creep(1000, 951, 1600), [990, 1600]],
      atBottom: false,
      follow: 'auto',
    },
    {
      what: 'at the bottom',
      moves: [[1000, 1600]],
      atBottom: true,
      follow: 'auto',
    },
    {
      what: 'scrolled up by the user (a move of more than 10 px, more than 80 px from the end)',
      moves: [
        [1000, 1600],
        [800, 1600],
      ],
      atBottom: true,
      follow: false,
    },
  ])('$what: $follow', ({ moves, atBottom, follow }) => {
    const { result } = renderHook(() => useMessageListScroll(streaming))
    act(() => {
      for (const [top, height] of moves) result.current.handleScroll(scrolled(top, height))
    })
    expect(result.current.handleFollowOutput(atBottom)).toBe(follow)
  })
})

describe("useMessageListScroll and the list's own scrolls toward the end", () => {
  afterEach(() => {
    Reflect.deleteProperty(Element.prototype, 'scrollTo')
  })

  // The virtual list scrolls to its last row again by itself while rows change size (a second after
  // a smooth scroll began): once the user has left the end, those moves down must not reach the
  // scroller. Each case: what happened, then whether a move down (to 1000) and one up (to 500) from
  // 800 reach it.
  it.each([
    { what: 'at the bottom', run: (_el: HTMLElement, r: Hook) => r.handleScroll(scrolled(1000, 1600)), down: true },
    {
      what: 'scrolled up by the user',
      run: (_el: HTMLElement, r: Hook) =>
        [
          [1000, 1600],
          [800, 1600],
        ].forEach(([top, height]) => r.handleScroll(scrolled(top, height))),
      down: false,
    },
    {
      // The list's own moves just after it moved itself are not the user's...
      what: 'moved up just after the list went to its end',
      run: (_el: HTMLElement, r: Hook) => {
        r.scrollToBottom()
        ;[
          [1000, 1600],
          [800, 1600],
        ].forEach(([top, height]) => r.handleScroll(scrolled(top, height)))
      },
      down: true,
    },
    {
      // ...but what follows the user's input is.
      what: 'moved up by the wheel just after the list went to its end',
      run: (el: HTMLElement, r: Hook) => {
        r.scrollToBottom()
        r.handleScroll(scrolled(1000, 1600))
        el.dispatchEvent(new Event('wheel'))
        r.handleScroll(scrolled(800, 1600))
      },
      down: false,
    },
  ])('$what: a move down reaches the scroller: $down', ({ run, down }) => {
    const reached: number[] = []
    Element.prototype.scrollTo = vi.fn(function (this: Element, options?: ScrollToOptions | number) {
      if (typeof options === 'object' && typeof options.top === 'number') reached.push(options.top)
    }) as Element['scrollTo']
    const el = document.createElement('div')
    el.scrollTop = 800
    const { result } = renderHook(() => useMessageListScroll(streaming))
    act(() => {
      result.current.attachScroller(el)
      run(el, result.current)
    })
    el.scrollTop = 800
    el.scrollTo({ top: 1000 })
    el.scrollTo({ top: 500 })
    expect(reached).toEqual(down ? [1000, 500] : [500])
  })
})

type Hook = ReturnType<typeof useMessageListScroll>

describe('useMessageListScroll holding a streamed answer at the end', () => {
  // A hold ends between two answers of one turn; what streams in after it is held at the end again,
  // unless the user has taken the list away. Each case: what happened before the next fragment, then
  // whether the list is put at its end.
  it.each([
    { what: 'nothing: the list follows', run: () => {}, atEnd: true },
    { what: 'the wheel', run: (el: HTMLElement) => el.dispatchEvent(new Event('wheel')), atEnd: false },
    {
      what: 'scrolled up by the user',
      run: (_el: HTMLElement, r: Hook) =>
        [
          [4400, 5000],
          [4000, 5000],
        ].forEach(([top, height]) => r.handleScroll(scrolled(top, height))),
      atEnd: false,
    },
  ])('$what: at the end: $atEnd', ({ run, atEnd }) => {
    const el = document.createElement('div')
    Object.defineProperty(el, 'scrollHeight', { configurable: true, value: 5000 })
    const { result, rerender } = renderHook(({ items }) => useMessageListScroll(items), { initialProps: { items: streaming } })
    act(() => {
      result.current.attachScroller(el)
      run(el, result.current)
    })
    el.scrollTop = 1000
    rerender({ items: [{ ...streaming[0], text: 'more' } as (typeof streaming)[number]] })
    expect(el.scrollTop === 5000).toBe(atEnd)
  })
})

// Reports sizes only when the test says so: what a row grows to, after layout, as the browser would.
class FakeResizeObserver {
  static all: FakeResizeObserver[] = []
  readonly targets = new Set<Element>()
  constructor(private readonly callback: ResizeObserverCallback) {
    FakeResizeObserver.all.push(this)
  }
  observe(target: Element) {
    this.targets.add(target)
  }
  unobserve(target: Element) {
    this.targets.delete(target)
  }
  disconnect() {
    this.targets.clear()
  }
  static report(target: Element, height: number) {
    for (const o of FakeResizeObserver.all) {
      if (o.targets.has(target))
        o.callback([{ target, borderBoxSize: [{ blockSize: height, inlineSize: 0 }] } as unknown as ResizeObserverEntry], o as unknown as ResizeObserver)
    }
  }
}

describe('useMessageListScroll following a last row that grows at the end', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    FakeResizeObserver.all = []
  })

  // A scroller with two rows, the last one 200 px tall and reported so, attached to the hook.
  function setup() {
    vi.stubGlobal('ResizeObserver', FakeResizeObserver)
    const content = { height: 5000 }
    const heights = new Map<Element, number>()
    const el = document.createElement('div')
    Object.defineProperty(el, 'scrollHeight', { configurable: true, get: () => content.height })
    Object.defineProperty(el, 'clientHeight', { configurable: true, value: VIEWPORT })
    const list = document.createElement('div')
    list.dataset.testid = 'virtuoso-item-list'
    el.append(list)
    const addRow = (index: number, height: number) => {
      const row = document.createElement('div')
      row.dataset.index = String(index)
      heights.set(row, height)
      row.getBoundingClientRect = () => ({ height: heights.get(row) ?? 0 }) as DOMRect
      list.append(row)
      return row
    }
    addRow(0, 100)
    const t = {
      el,
      content,
      last: addRow(1, 200),
      // How far short of its end the list's own way there lands (it has not measured the row yet).
      short: 0,
      addRow,
      end: () => content.height - VIEWPORT,
      scroll(top: number) {
        el.scrollTop = top
        el.dispatchEvent(new Event('scroll'))
      },
      // The last row grows by `px`, laid out but not yet reported.
      grow(px: number) {
        content.height += px
        heights.set(t.last, (heights.get(t.last) ?? 0) + px)
      },
      report: () => FakeResizeObserver.report(t.last, heights.get(t.last) ?? 0),
    }
    const { result } = renderHook(() => useMessageListScroll([{ id: 'a', role: 'assistant', isStreaming: false }]))
    // The list's own way to its end.
    result.current.virtuosoRef.current = {
      scrollToIndex: () => {
        el.scrollTop = t.end() - t.short
      },
    } as unknown as VirtuosoHandle
    act(() => result.current.attachScroller(el))
    t.report()
    return t
  }
  type Setup = ReturnType<typeof setup>
  // The list's rows are looked at again once the change to them is done.
  const rowsLookedAt = () => Promise.resolve()

  // Each case: what happened, ending with the last row growing (`t.grow`, then `t.report` as the
  // browser reports it after layout); then whether the list goes to its new end or stays where it was.
  it.each([
    { what: 'at the end', run: (t: Setup) => [t.scroll(t.end()), t.grow(300)], follows: true },
    { what: 'within the bottom zone', run: (t: Setup) => [t.scroll(t.end() - 30), t.grow(300)], follows: true },
    { what: 'above the bottom zone', run: (t: Setup) => [t.scroll(t.end() - 200), t.grow(300)], follows: false },
    // The user took over in the frame the row grew, before the list had moved.
    { what: 'at the end, the wheel turned', run: (t: Setup) => [t.scroll(t.end()), t.el.dispatchEvent(new Event('wheel')), t.grow(300)], follows: false },
    { what: 'at the end, a key pressed', run: (t: Setup) => [t.scroll(t.end()), t.el.dispatchEvent(new Event('keydown')), t.grow(300)], follows: false },
    // Scroll events come before the resize is reported, and read the grown layout.
    {
      what: 'a scroll event with the list not moved after the row grew',
      run: (t: Setup) => [t.scroll(t.end()), t.grow(300), t.el.dispatchEvent(new Event('scroll'))],
      follows: true,
    },
    {
      what: 'the list moving itself up as it corrects its estimates, the row grown',
      run: (t: Setup) => {
        t.scroll(t.end())
        t.grow(300)
        t.content.height -= 97
        t.scroll(t.el.scrollTop - 97)
      },
      follows: true,
    },
    {
      what: 'the list landing short of its end when it followed, then the row growing again',
      run: (t: Setup) => {
        t.short = 200
        t.scroll(t.end())
        t.grow(300)
        t.report()
        // Still on its way down.
        t.scroll(t.el.scrollTop + 50)
        t.short = 0
        t.grow(300)
      },
      follows: true,
    },
    {
      what: 'a new last row drawn at the end',
      run: async (t: Setup) => {
        t.last = t.addRow(2, 64)
        t.content.height += 64
        await rowsLookedAt()
        t.report()
        t.scroll(t.end())
        t.grow(300)
      },
      follows: true,
    },
    {
      what: 'the last row drawn again for its item, taller',
      run: async (t: Setup) => {
        t.scroll(t.end())
        t.last.remove()
        t.last = t.addRow(1, 200)
        t.grow(300)
        await rowsLookedAt()
      },
      follows: true,
    },
  ])('$what: follows: $follows', async ({ run, follows }) => {
    const t = setup()
    let before = 0
    await act(async () => {
      await run(t)
      before = t.el.scrollTop
      t.report()
    })
    expect(t.el.scrollTop).toBe(follows ? t.end() : before)
  })
})
