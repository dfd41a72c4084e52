import { describe, expect, it } from 'vitest'
import { MAX_SLICE_CHARS, MIN_SLICE_CHARS, SLICE_MS, nextSliceChars, sliceEnd } from './drawInSlices'

describe('sliceEnd', () => {
  const pieces = ['aaaa', 'bb', 'cccccc', 'd']
  it.each([
    ['whole pieces up to the size', 0, 6, 2],
    ['at least one piece, however large', 2, 1, 3],
    ['from a later piece', 1, 8, 3],
    ['never past the end', 3, 100, 4],
  ])('%s', (_name, from, chars, end) => {
    expect(sliceEnd(pieces, from, chars)).toBe(end)
  })
})

describe('nextSliceChars', () => {
  it.each([
    ['a slice that took its time keeps its size', 1_000, SLICE_MS, 1_000],
    ['a slow slice shrinks, to a quarter at most', 4_000, SLICE_MS * 40, 1_000],
    ['a quick slice grows, to double at most', 1_000, 1, 2_000],
    ['never below the least size', MIN_SLICE_CHARS, SLICE_MS * 10, MIN_SLICE_CHARS],
    ['never above the largest', MAX_SLICE_CHARS, 0, MAX_SLICE_CHARS],
  ])('%s', (_name, chars, took, next) => {
    expect(nextSliceChars(chars, took)).toBe(next)
  })
})
