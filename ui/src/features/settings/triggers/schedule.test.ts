import { describe, expect, it } from 'vitest'
import { describeCron, isCronExpression, parseSchedule, UNRECOGNIZED_SCHEDULE } from './schedule'

const ok = (cron: string) => ({ ok: true, cron })
const unrecognized = { ok: false, reason: UNRECOGNIZED_SCHEDULE }

describe('parseSchedule', () => {
  it.each([
    ['', { ok: false, reason: 'empty input' }],
    ['   ', { ok: false, reason: 'empty input' }],
    ['0 9 * * *', ok('0 9 * * *')],
    ['  0  9 * * 1-5  ', ok('0  9 * * 1-5')],
    ['0 0 9 * * *', ok('0 0 9 * * *')],
    ['0 9 * * MON-FRI', unrecognized],
    // Chinese phrases
    ['每5分钟', ok('*/5 * * * *')],
    ['每 5 分', ok('*/5 * * * *')],
    ['每60分钟', unrecognized],
    ['每0分钟', unrecognized],
    ['每小时', ok('0 * * * *')],
    ['每个小时', ok('0 * * * *')],
    ['每天9点', ok('0 9 * * *')],
    ['每天09点05分', ok('5 9 * * *')],
    ['每天下午3点30分', ok('30 15 * * *')],
    ['每日晚上8点', ok('0 20 * * *')],
    ['每天中午1点', ok('0 12 * * *')],
    ['每天下午13点', ok('0 13 * * *')],
    ['每天24点', unrecognized],
    ['每天9', unrecognized],
    ['每天9:30', unrecognized],
    ['每天\u30009点', ok('0 9 * * *')],
    ['每天９点', unrecognized],
    ['每周一9点', ok('0 9 * * 1')],
    ['每星期日 10', ok('0 10 * * 0')],
    ['每周天晚上8点15', ok('15 20 * * 0')],
    ['每周一 8:00', unrecognized],
    ['每周八9点', unrecognized],
    // English phrases
    ['every 15 minutes', ok('*/15 * * * *')],
    ['every 15 min', ok('*/15 * * * *')],
    ['every 1 mins', ok('*/1 * * * *')],
    ['every 5min', unrecognized],
    ['every 60 minutes', unrecognized],
    ['Every Hour', ok('0 * * * *')],
    ['every day at 9', ok('0 9 * * *')],
    ['every day at 09:05', ok('5 9 * * *')],
    ['every day at 9:30pm', ok('30 21 * * *')],
    ['every day at 12am', ok('0 0 * * *')],
    ['every day at 12pm', ok('0 12 * * *')],
    ['every day at 13pm', unrecognized],
    ['every day at 9:5', unrecognized],
    ['every day at 9:60', unrecognized],
    ['every Friday at 6 PM', ok('0 18 * * 5')],
    ['every mon at 8:05', ok('5 8 * * 1')],
    ['every SUNDAY at 7am', ok('0 7 * * 0')],
    ['every Monday 8:00', unrecognized],
    ['every funday at 8', unrecognized],
  ])('%j', (input, expected) => {
    expect(parseSchedule(input)).toMatchObject(expected)
  })

  it('describes successful results in Chinese, as describeCron does', () => {
    for (const input of ['0 9 * * *', '每天9点', 'every day at 9']) {
      const result = parseSchedule(input)
      expect(result.ok).toBe(true)
      if (!result.ok) continue
      expect(result.description).toBe(describeCron('0 9 * * *'))
      expect(result.description).toMatch(/[\u4e00-\u9fff]/)
    }
  })

  it('reads six fields with seconds first', () => {
    const six = parseSchedule('0 0 9 * * *')
    const five = parseSchedule('0 9 * * *')
    expect(six.ok && five.ok).toBe(true)
    if (six.ok) expect(six.description).toBe(describeCron('0 0 9 * * *'))
  })

  // 20,000 spaces took seconds per parse when a long run was retried at every split; a linear
  // parse takes milliseconds, so the limit below is far from both.
  it('reads a phrase with long runs of white space in one pass', () => {
    const run = ' '.repeat(20_000)
    const cases: Array<[string, unknown]> = [
      [`每天${run}x`, unrecognized],
      [`每天${run}9`, unrecognized],
      [`每天${run}下午${run}3${run}点${run}30`, ok('30 15 * * *')],
      [`每周一9${run}x`, unrecognized],
      [`每周一${run}8${run}点`, ok('0 8 * * 1')],
      [`every${run}day${run}at${run}9pm`, ok('0 21 * * *')],
      [`每${run}5${run}分钟`, ok('*/5 * * * *')],
    ]
    const started = performance.now()
    for (const [text, expected] of cases) expect(parseSchedule(text)).toMatchObject(expected as object)
    expect(performance.now() - started).toBeLessThan(2_000)
  }, 600_000)

  it('reports the library error for a cron whose values are out of range', () => {
    const result = parseSchedule('99 9 * * *')
    expect(result.ok).toBe(false)
    if (result.ok) return
    expect(result.reason).toMatch(/^invalid cron expression: \S/)
    expect(result.reason).not.toBe('invalid cron expression: ')
  })
})

describe('isCronExpression', () => {
  it.each([
    ['0 9 * * *', true],
    ['*/5 * ? * L', true],
    ['0 9 15W * *', true],
    ['0 9 * JAN mon', true],
    ['0 0 9 * * *', true],
    ['0 9 * *', false],
    ['0 0 0 9 * * *', false],
    ['0 9 * * MON-FRI', false],
    ['0 9 * * 1#2', false],
    ['0 9 * * MONDAY', false],
    ['0 9 15w * *', false],
    ['', false],
  ])('%j is %s', (text, expected) => {
    expect(isCronExpression(text)).toBe(expected)
  })
})

describe('describeCron', () => {
  it('gives the cron text back when the library refuses it', () => {
    expect(describeCron('not a cron')).toBe('not a cron')
    expect(describeCron('99 9 * * *')).toBe('99 9 * * *')
  })

  it('describes in another locale when asked', () => {
    expect(describeCron('0 9 * * *', 'en')).toMatch(/09:00 AM/)
  })
})
