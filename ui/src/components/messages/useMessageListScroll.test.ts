import { act, renderHook } from '@testing-library/react'
import type { UIEvent } from 'react'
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
      moves: [[0, 700], [100, 900], [300, 1400], [700, 2100]],
      atBottom: false,
      follow: 'auto',
    },
    {
      what: 'an upward jitter while the list lags behind the output',
      moves: [[0, 700], [400, 1400], [395, 1500]],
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
      moves: [[1000, 1600], [800, 1600]],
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

describe('useMessageListScroll and the list\'s own scrolls toward the end', () => {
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
      run: (_el: HTMLElement, r: Hook) => [[1000, 1600], [800, 1600]].forEach(([top, height]) => r.handleScroll(scrolled(top, height))),
      down: false,
    },
    {
      // The list's own moves just after it moved itself are not the user's...
      what: 'moved up just after the list went to its end',
      run: (_el: HTMLElement, r: Hook) => {
        r.scrollToBottom()
        ;[[1000, 1600], [800, 1600]].forEach(([top, height]) => r.handleScroll(scrolled(top, height)))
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
      run: (_el: HTMLElement, r: Hook) => [[4400, 5000], [4000, 5000]].forEach(([top, height]) => r.handleScroll(scrolled(top, height))),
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
