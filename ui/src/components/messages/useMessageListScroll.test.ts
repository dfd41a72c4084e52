import { act, renderHook } from '@testing-library/react'
import type { UIEvent } from 'react'
import { describe, expect, it } from 'vitest'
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
