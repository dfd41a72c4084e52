// Turns what the user typed into the schedule field (a cron expression or a
// short Chinese or English phrase) into a cron expression and a description.
// Descriptions are always Simplified Chinese: the backend stores them with the
// job and shows them in both interface languages.
import cronstrue from 'cronstrue/i18n';

export type ScheduleParseResult =
  | { ok: true; cron: string; description: string }
  | { ok: false; reason: string };

export const CHINESE_WEEKDAYS: Readonly<Record<string, number>> = {
  日: 0,
  天: 0,
  一: 1,
  二: 2,
  三: 3,
  四: 4,
  五: 5,
  六: 6,
};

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
};

export const UNRECOGNIZED_SCHEDULE =
  "couldn't recognize this schedule. Try a preset (every day at 9, every Monday at 8, every hour) or a 5-field cron expression.";

const DESCRIPTION_LOCALE = 'zh_CN';

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

export function describeCron(cron: string, locale: string = DESCRIPTION_LOCALE): string {
  try {
    return cronstrue.toString(cron, { locale });
  } catch {
    return cron;
  }
}

const CRON_PART = /^[*/?,\-0-9LW]+$/;
const CRON_NAME = /^[A-Za-z]{3}$/;

export function isCronExpression(text: string): boolean {
  const parts = text.trim().split(/\s+/);
  if (parts.length !== 5 && parts.length !== 6) return false;
  return parts.every((part) => CRON_PART.test(part) || CRON_NAME.test(part));
}

type ChinesePeriod = '上午' | '下午' | '早上' | '晚上' | '中午';

export function adjustChineseHour(hour: number, period: string | undefined): number {
  switch (period as ChinesePeriod | undefined) {
    case '下午':
    case '晚上':
      return hour < 12 ? hour + 12 : hour;
    case '中午':
      return 12;
    default:
      return hour;
  }
}

export function adjustMeridiemHour(hour: number, suffix: string | undefined): number {
  if (suffix === 'am') return hour === 12 ? 0 : hour;
  if (suffix === 'pm') return hour === 12 ? 12 : hour + 12;
  return hour;
}

function inRange(n: number, min: number, max: number): boolean {
  return Number.isInteger(n) && n >= min && n <= max;
}

function everyMinutes(digits: string): string | null {
  const n = Number(digits);
  return inRange(n, 1, 59) ? `*/${n} * * * *` : null;
}

function atTime(hour: number, minuteDigits: string | undefined, dayOfWeek: string): string | null {
  const minute = minuteDigits === undefined ? 0 : Number(minuteDigits);
  if (!inRange(hour, 0, 23) || !inRange(minute, 0, 59)) return null;
  return `${minute} ${hour} * * ${dayOfWeek}`;
}

const PERIOD = '(上午|下午|早上|晚上|中午)?';
const ZH_MINUTES = /^每\s*(\d+)\s*分钟?$/;
const ZH_HOURLY = /^(?:每小时|每个小时)$/;
const ZH_DAILY = new RegExp(
  `^(?:每天|每日)\\s*${PERIOD}\\s*(\\d{1,2})\\s*[点时]\\s*(?:(\\d{1,2})\\s*分?)?$`,
);
const ZH_WEEKLY = new RegExp(
  `^(?:每周|每星期)\\s*([日天一二三四五六])\\s*${PERIOD}\\s*(\\d{1,2})\\s*[点时]?\\s*(?:(\\d{1,2})\\s*分?)?$`,
);

export function parseChineseSchedule(text: string): string | null {
  let m = ZH_MINUTES.exec(text);
  if (m) {
    const cron = everyMinutes(m[1]);
    if (cron) return cron;
  }
  if (ZH_HOURLY.test(text)) return '0 * * * *';
  m = ZH_DAILY.exec(text);
  if (m) {
    const cron = atTime(adjustChineseHour(Number(m[2]), m[1]), m[3], '*');
    if (cron) return cron;
  }
  m = ZH_WEEKLY.exec(text);
  if (m) {
    const cron = atTime(adjustChineseHour(Number(m[3]), m[2]), m[4], String(CHINESE_WEEKDAYS[m[1]]));
    if (cron) return cron;
  }
  return null;
}

const EN_MINUTES = /^every\s+(\d+)\s+min(?:ute)?s?$/;
const EN_HOURLY = /^every\s+hour$/;
const EN_TIME = '(\\d{1,2})(?::(\\d{2}))?\\s*(am|pm)?';
const EN_DAILY = new RegExp(`^every\\s+day\\s+at\\s+${EN_TIME}$`);
const EN_WEEKLY = new RegExp(`^every\\s+([a-z]+)\\s+at\\s+${EN_TIME}$`);

export function parseEnglishSchedule(lower: string): string | null {
  let m = EN_MINUTES.exec(lower);
  if (m) {
    const cron = everyMinutes(m[1]);
    if (cron) return cron;
  }
  if (EN_HOURLY.test(lower)) return '0 * * * *';
  m = EN_DAILY.exec(lower);
  if (m) {
    const cron = atTime(adjustMeridiemHour(Number(m[1]), m[3]), m[2], '*');
    if (cron) return cron;
  }
  m = EN_WEEKLY.exec(lower);
  if (m && Object.hasOwn(ENGLISH_WEEKDAYS, m[1])) {
    const cron = atTime(adjustMeridiemHour(Number(m[2]), m[4]), m[3], String(ENGLISH_WEEKDAYS[m[1]]));
    if (cron) return cron;
  }
  return null;
}

export function parseSchedule(input: string): ScheduleParseResult {
  const text = input.trim();
  if (text === '') return { ok: false, reason: 'empty input' };
  if (isCronExpression(text)) {
    try {
      return { ok: true, cron: text, description: cronstrue.toString(text, { locale: DESCRIPTION_LOCALE }) };
    } catch (err) {
      return { ok: false, reason: `invalid cron expression: ${errorText(err)}` };
    }
  }
  const cron = parseChineseSchedule(text) ?? parseEnglishSchedule(text.toLowerCase());
  if (cron === null) return { ok: false, reason: UNRECOGNIZED_SCHEDULE };
  return { ok: true, cron, description: describeCron(cron) };
}
