import { describe, expect, it } from 'vitest'
import { padBoldMarkers, separateUrlFromCjk } from './chatTextFixes'
import { formatTimeUntil } from './formatTimeUntil'

const now = 1_700_000_000_000
const Z = '\u200B'

describe('formatTimeUntil', () => {
  it.each([
    [now + 30_000, '<1m'],
    [now + 59 * 60_000, '59m'],
    [now + 2 * 3_600_000, '2h'],
    [now + 2 * 3_600_000 + 5 * 60_000, '2h 5m'],
    [now + 27 * 3_600_000, '1d 3h'],
    [now + 48 * 3_600_000, '2d'],
    [now - 10 * 60_000, '<1m'],
    [now - 2 * 3_600_000, '\u2014'],
    [0, '\u2014'],
    [-5, '\u2014'],
    [Number.NaN, '\u2014'],
    [Number.POSITIVE_INFINITY, '\u2014'],
  ])('%d gives %s', (time, expected) => {
    expect(formatTimeUntil(time, now)).toBe(expected)
  })
})

describe('chat text fixes', () => {
  it.each([
    ['**粗体**文字', `**${Z}粗体${Z}**文字`],
    ['a ** b', 'a ** b'],
    ['no markers', 'no markers'],
    ['****', '****'],
    ['', ''],
  ])('padBoldMarkers(%j)', (text, expected) => {
    expect(padBoldMarkers(text)).toBe(expected)
  })

  it('leaves absent text as it is', () => {
    expect(padBoldMarkers(undefined)).toBeUndefined()
    expect(separateUrlFromCjk(null)).toBeNull()
  })

  it.each([
    ['见 https://x.test/a?b=1，然后', `见 https://x.test/a?b=1${Z}，然后`],
    ['https://x.test/路径', `https://x.test/${Z}路径`],
    ['https://x.test/ 空格', 'https://x.test/ 空格'],
    ['xhttps://x.test/中', 'xhttps://x.test/中'],
    ['http://a.b한국', `http://a.b${Z}한국`],
    ['请看https://example.com/a。然后', `请看https://example.com/a${Z}。然后`],
    ['_https://x.test/中', '_https://x.test/中'],
    ['9https://x.test/中', '9https://x.test/中'],
  ])('separateUrlFromCjk(%j)', (text, expected) => {
    expect(separateUrlFromCjk(text)).toBe(expected)
  })
})
