// Turns what the user typed into the schedule field (a cron expression or a
// short Chinese or English phrase) into a cron expression and a description.
// Descriptions are always Simplified Chinese: the backend stores them with the
// job and shows them in both interface languages.
import cronstrue from 'cronstrue/i18n'
import { errorMessage } from '../../../lib/errorMessage'

export type ScheduleParseResult = { ok: true; cron: string; description: string } | { ok: false; reason: string }

export const CHINESE_WEEKDAYS: Readonly<Record<string, number>> = {
  日: 0,
  天: 0,
  一: 1,
  二: 2,
  三: 3,
  四: 4,
  五: 5,
  六: 6,
}

export const ENGLISH_WEEKDAYS: Readonly<Record<string, number>> = {
  sunday: 0,
  sun: 0,
  monday: 1,
  mon: 1,
  tuesday: 2,
  tue: 2,
  wednesday: 3,
  wed: 3,
  thursday: 4,
  thu: 4,
  friday: 5,
  fri: 5,
  saturday: 6,
  sat: 6,
}

export const UNRECOGNIZED_SCHEDULE =
  "couldn't recognize this schedule. Try a preset (every day at 9, every Monday at 8, every hour) or a 5-field cron expression."

const DESCRIPTION_LOCALE = 'zh_CN'

export function describeCron(cron: string, locale: string = DESCRIPTION_LOCALE): string {
  try {
    return cronstrue.toString(cron, { locale })
  } catch {
    return cron
  }
}

const CRON_PART = /^[*/?,\-0-9LW]+$/
const CRON_NAME = /^[A-Za-z]{3}$/

export function isCronExpression(text: string): boolean {
  const parts = text.trim().split(/\s+/)
  if (parts.length !== 5 && parts.length !== 6) return false
  return parts.every((part) => CRON_PART.test(part) || CRON_NAME.test(part))
}

type ChinesePeriod = '上午' | '下午' | '早上' | '晚上' | '中午'

export function adjustChineseHour(hour: number, period: string | undefined): number {
  switch (period as ChinesePeriod | undefined) {
    case '下午':
    case '晚上':
      return hour < 12 ? hour + 12 : hour
    case '中午':
      return 12
    default:
      return hour
  }
}

export function adjustMeridiemHour(hour: number, suffix: string | undefined): number {
  if (suffix === 'am') return hour === 12 ? 0 : hour
  if (suffix === 'pm') return hour === 12 ? 12 : hour + 12
  return hour
}

function inRange(n: number, min: number, max: number): boolean {
  return Number.isInteger(n) && n >= min && n <= max
}

function everyMinutes(digits: string): string | null {
  const n = Number(digits)
  return inRange(n, 1, 59) ? `*/${n} * * * *` : null
}

function atTime(hour: number, minuteDigits: string | undefined, dayOfWeek: string): string | null {
  const minute = minuteDigits === undefined ? 0 : Number(minuteDigits)
  if (!inRange(hour, 0, 23) || !inRange(minute, 0, 59)) return null
  return `${minute} ${hour} * * ${dayOfWeek}`
}

const PERIOD = '(上午|下午|早上|晚上|中午)?'
const ZH_MINUTES = /^每\s*(\d+)\s*分钟?$/
const ZH_HOURLY = /^(?:每小时|每个小时)$/
const ZH_DAILY = new RegExp(`^(?:每天|每日)\\s*${PERIOD}\\s*(\\d{1,2})\\s*[点时]\\s*(?:(\\d{1,2})\\s*分?)?$`)
const ZH_WEEKLY = new RegExp(`^(?:每周|每星期)\\s*([日天一二三四五六])\\s*${PERIOD}\\s*(\\d{1,2})\\s*[点时]?\\s*(?:(\\d{1,2})\\s*分?)?$`)

// A rule gives a cron when its pattern matches the whole text and its numbers are in range
// otherwise the next rule is tried.
type Rule = [RegExp, (m: RegExpExecArray) => string | null]

function firstRule(rules: readonly Rule[], input: string): string | null {
  // Every run of white space as one space: a pattern's neighbouring \s* then share at most one
  // character, and a long run costs one pass instead of a retry per split of it.
  const text = input.replace(/\s+/g, ' ')
  for (const [pattern, build] of rules) {
    const m = pattern.exec(text)
    const cron = m ? build(m) : null
    if (cron) return cron
  }
  return null
}

const CHINESE_RULES: readonly Rule[] = [
  [ZH_MINUTES, (m) => everyMinutes(m[1])],
  [ZH_HOURLY, () => '0 * * * *'],
  [ZH_DAILY, (m) => atTime(adjustChineseHour(Number(m[2]), m[1]), m[3], '*')],
  [ZH_WEEKLY, (m) => atTime(adjustChineseHour(Number(m[3]), m[2]), m[4], String(CHINESE_WEEKDAYS[m[1]]))],
]

export function parseChineseSchedule(text: string): string | null {
  return firstRule(CHINESE_RULES, text)
}

const EN_MINUTES = /^every\s+(\d+)\s+min(?:ute)?s?$/
const EN_HOURLY = /^every\s+hour$/
const EN_TIME = '(\\d{1,2})(?::(\\d{2}))?\\s*(am|pm)?'
const EN_DAILY = new RegExp(`^every\\s+day\\s+at\\s+${EN_TIME}$`)
const EN_WEEKLY = new RegExp(`^every\\s+([a-z]+)\\s+at\\s+${EN_TIME}$`)

const ENGLISH_RULES: readonly Rule[] = [
  [EN_MINUTES, (m) => everyMinutes(m[1])],
  [EN_HOURLY, () => '0 * * * *'],
  [EN_DAILY, (m) => atTime(adjustMeridiemHour(Number(m[1]), m[3]), m[2], '*')],
  [EN_WEEKLY, (m) => (Object.hasOwn(ENGLISH_WEEKDAYS, m[1]) ? atTime(adjustMeridiemHour(Number(m[2]), m[4]), m[3], String(ENGLISH_WEEKDAYS[m[1]])) : null)],
]

export function parseEnglishSchedule(lower: string): string | null {
  return firstRule(ENGLISH_RULES, lower)
}

export function parseSchedule(input: string): ScheduleParseResult {
  const text = input.trim()
  if (text === '') return { ok: false, reason: 'empty input' }
  if (isCronExpression(text)) {
    try {
      return { ok: true, cron: text, description: cronstrue.toString(text, { locale: DESCRIPTION_LOCALE }) }
    } catch (err) {
      return { ok: false, reason: `invalid cron expression: ${errorMessage(err)}` }
    }
  }
  const cron = parseChineseSchedule(text) ?? parseEnglishSchedule(text.toLowerCase())
  if (cron === null) return { ok: false, reason: UNRECOGNIZED_SCHEDULE }
  return { ok: true, cron, description: describeCron(cron) }
}
