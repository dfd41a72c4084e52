import { describe, expect, it } from 'vitest'
import { barWidth, contentWidth, formatTimer, needsResize, notchText, recordingPercent, transformScaleX } from './layout'

describe('bar width', () => {
  const noNotch = { has_physical_notch: false, notch_width: 140 }
  const notch = { has_physical_notch: true, notch_width: 140 }
  it.each([
    ['short pill content', noNotch, [6, 50], { width: 120, balance: 0 }],
    ['wide pill content', noNotch, [6, 60.2, 36, 30], { width: 6 + 61 + 36 + 30 + 3 * 8 + 28, balance: 0 }],
    ['short content under a notch', notch, [50], { width: 212, balance: 36 }],
    ['wide content under a notch', notch, [200, 36, 30], { width: 200 + 36 + 30 + 16 + 28, balance: (310 - 140) / 2 }],
    ['a wider notch', { has_physical_notch: true, notch_width: 200 }, [50], { width: 272, balance: 36 }],
  ])('%s', (_, geometry, children, expected) => {
    expect(barWidth(geometry, contentWidth(children))).toEqual(expected)
  })

  it('counts padding alone for an empty row', () => {
    expect(contentWidth([])).toBe(28)
  })
})

describe('the scale of a computed transform', () => {
  it.each([
    ['none', 1],
    ['matrix(0.92, 0, 0, 0.92, 0, -12)', 0.92],
    ['matrix(0.7, 0, 0, 1, 0, -9.6)', 0.7],
    ['matrix3d(1.02, 0, 0, 0, 0, 1.02, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)', 1.02],
    ['matrix(0, 0, 0, 0, 0, 0)', 1],
    ['', 1],
  ])('%s', (transform, expected) => {
    expect(transformScaleX(transform)).toBeCloseTo(expected, 6)
  })
})

describe('resize step', () => {
  it.each([
    [120, null, true],
    [121.9, 120, false],
    [118.1, 120, false],
    [122, 120, true],
    [118, 120, true],
    [0, null, false],
    [-5, 120, false],
  ])('width %s after %s sends: %s', (width, last, expected) => {
    expect(needsResize(width, last)).toBe(expected)
  })
})

describe('recording timer and bar', () => {
  it.each([
    [0, '0:00', 0],
    [9, '0:09', 5],
    [75, '1:15', (75 / 180) * 100],
    [90, '1:30', 50],
    [180, '3:00', 100],
    [605, '10:05', 100],
  ])('%s s shows %s, bar %s%%', (seconds, text, percent) => {
    expect(formatTimer(seconds)).toBe(text)
    expect(recordingPercent(seconds)).toBeCloseTo(percent)
  })
})

describe('texts', () => {
  it.each([
    ['recording', null, 'Recording'],
    ['transcribing', 'en-US', 'Transcribing...'],
    ['done', 'zh-CN', '完成'],
    ['cancelled', 'zh-CN', '已取消'],
    ['cancelled', 'fr-FR', 'Cancelled'],
    ['unknown', 'zh-CN', 'unknown'],
  ])('%s in %s is %s', (key, language, text) => {
    expect(notchText(key, language)).toBe(text)
  })
})
