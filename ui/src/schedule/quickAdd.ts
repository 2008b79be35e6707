// Quick add: one line of plain Chinese ("明天下午3点和老板开会", "记得周五前交报销单") becomes an
// event or to-do draft by fixed rules, listing the fields it had to guess. Its parts report the
// character spans they recognised so that the input overlay can mark them while the user types.
import { nowMs } from './clock';
import type { Draft } from './draft';
import type { RepeatKind } from './records';

export type Span = [start: number, end: number];

export interface Clock {
  hour: number;
  minute: number;
}

const DIGIT = '0-9一二三四五六七八九十';

export const REQUEST_PREFIX_RE = /^(?:帮我)?(?:记一下|记一个|记个|提醒我一?下?|别忘了?|记得)\s*/;
export const REPEAT_WORDS_RE = /每天|每日|(?:每个)?工作日|每周|每星期|每礼拜|每月|每个月/;
const REPEAT_WORDS_G = new RegExp(REPEAT_WORDS_RE.source, 'g');
// A weekly word that names its weekday ("每周五") is one phrase: the weekday is the rule's day,
// not a stray character of the title. "每周一次" speaks of frequency, not of Monday.
const WEEKLY_DAY_G = /(?:每周|每星期|每礼拜)([一二三四五六日天])(?!次)/g;
const DAY_WORD_RE = /大后天|今天|今晚|明天|明早|明晚|后天/;
const MONTH_DAY_RE = new RegExp(`([${DIGIT}]{1,3})\\s*月\\s*([${DIGIT}]{1,3})\\s*[日号]`);
const DAY_OF_MONTH_RE = new RegExp(`([${DIGIT}]{1,3})\\s*号`);
const WEEKDAY_RE = /(?:(下+)\s*)?(?:周|星期|礼拜)([一二三四五六日天])/;
const PERIOD_RE = /凌晨|早上|上午|中午|下午|傍晚|晚上|夜里/;
export const EVENING_RE = /今晚|明晚|晚上|睡前/;
const TODO_WORD_RE = /记得|别忘|待办|要做|回复|买|交|提交|报销/;
// "." separates hour and minute only when two minute digits follow, so "买3.5斤苹果" has no time.
const CLOCK_G = new RegExp(
  `([${DIGIT}两]{1,3})\\s*(?:(?:点|:)(?:\\s*(半|一刻|[${DIGIT}]{1,2}分?))?|\\.(\\d{2})(?!\\d))`,
  'g',
);
const RANGE_RE = /到|至|-|—|~/;
/** A range word standing alone between whitespace (or the line's ends) once the clock phrases are gone. */
export const STANDALONE_RANGE_RE = /(^|\s)(?:到|至|-|–|—|~|～)(?=\s|$)/;
const TITLE_WORDS_G = /帮我记一下|帮我记|记一下|记个|提醒我|安排一?下?|别忘了?|记得|待办:?|之前|前/g;

const CN_DIGIT: Record<string, number> = { 一: 1, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 };
const WEEKDAY_NUM: Record<string, number> = { 日: 0, 天: 0, 一: 1, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6 };

export function parseCnNumber(s: string): number {
  if (/^[0-9]+$/.test(s)) return Number(s);
  if (s.length === 1) {
    if (s === '十') return 10;
    if (s === '两') return 2;
    return CN_DIGIT[s] ?? NaN;
  }
  const m = /^([一二三四五六七八九])?十([一二三四五六七八九])?$/.exec(s);
  if (!m) return NaN;
  return (m[1] ? CN_DIGIT[m[1]] : 1) * 10 + (m[2] ? CN_DIGIT[m[2]] : 0);
}

/** Replaces each [start, end) range of the text by one space; ranges must not overlap. */
export function replaceRanges(text: string, ranges: readonly Span[]): string {
  if (ranges.length === 0) return text;
  const sorted = [...ranges].sort((a, b) => a[0] - b[0]);
  let out = '';
  let at = 0;
  for (const [start, end] of sorted) {
    out += text.slice(at, start) + ' ';
    at = end;
  }
  return out + text.slice(at);
}

export function mergeSpans(spans: readonly Span[], text: string): Span[] {
  const sorted = [...spans].sort((a, b) => a[0] - b[0]);
  const out: Span[] = [];
  for (const [start, end] of sorted) {
    const last = out[out.length - 1];
    if (last && (start <= last[1] || /^\s*$/.test(text.slice(last[1], start)))) {
      last[1] = Math.max(last[1], end);
    } else {
      out.push([start, end]);
    }
  }
  return out;
}

export interface RepeatWords {
  repeat: RepeatKind;
  rest: string;
  spans: Span[];
  /** The weekday a weekly word named ("每周五" → 5), when the rule is weekly. */
  weekday?: number;
}

export function parseRepeatWords(text: string): RepeatWords {
  let repeat: RepeatKind = 'none';
  if (/每天|每日/.test(text)) repeat = 'daily';
  else if (text.includes('工作日')) repeat = 'weekdays';
  else if (/每周|每星期|每礼拜/.test(text)) repeat = 'weekly';
  else if (/每月|每个月/.test(text)) repeat = 'monthly';
  if (repeat === 'none') return { repeat, rest: text, spans: [] };
  const spans: Span[] = [];
  let weekday: number | undefined;
  const taken = (start: number, end: number) => spans.some(([s, e]) => start < e && end > s);
  for (const m of text.matchAll(WEEKLY_DAY_G)) {
    spans.push([m.index, m.index + m[0].length]);
    if (weekday === undefined && repeat === 'weekly') weekday = WEEKDAY_NUM[m[1]];
  }
  for (const m of text.matchAll(REPEAT_WORDS_G)) {
    if (!taken(m.index, m.index + m[0].length)) spans.push([m.index, m.index + m[0].length]);
  }
  spans.sort((a, b) => a[0] - b[0]);
  const result: RepeatWords = { repeat, rest: replaceRanges(text, spans), spans };
  if (weekday !== undefined) result.weekday = weekday;
  return result;
}

export type DayWord =
  | { explicit: true; day: Date; rest: string; span: Span }
  | { explicit: false; rest: string };

function startOfToday(): Date {
  const d = new Date(nowMs());
  d.setHours(0, 0, 0, 0);
  return d;
}

function daysInMonth(y: number, m: number): number {
  return new Date(y, m + 1, 0).getDate();
}

function addDays(day: Date, n: number): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + n);
}

function dayFound(text: string, index: number, phrase: string, day: Date): DayWord {
  const span: Span = [index, index + phrase.length];
  return { explicit: true, day, rest: replaceRanges(text, [span]), span };
}

export function parseDayWord(text: string): DayWord {
  const today = startOfToday();
  const word = DAY_WORD_RE.exec(text);
  if (word) {
    const w = word[0];
    const ahead = w === '大后天' ? 3 : w === '后天' ? 2 : w.startsWith('明') ? 1 : 0;
    return dayFound(text, word.index, w, addDays(today, ahead));
  }
  const md = MONTH_DAY_RE.exec(text);
  if (md) {
    const month = parseCnNumber(md[1]);
    const date = parseCnNumber(md[2]);
    if (month >= 1 && month <= 12 && date >= 1 && date <= 31) {
      const y = today.getFullYear();
      let day = new Date(y, month - 1, date);
      if (day < today) {
        const leapDay = month === 2 && date === 29 && daysInMonth(y + 1, 1) === 28;
        day = new Date(y + 1, month - 1, leapDay ? 28 : date);
      }
      return dayFound(text, md.index, md[0], day);
    }
  }
  const dm = DAY_OF_MONTH_RE.exec(text);
  if (dm) {
    const date = parseCnNumber(dm[1]);
    if (date >= 1 && date <= 31) {
      const y = today.getFullYear();
      const m = today.getMonth();
      let day = new Date(y, m, date);
      if (day < today) day = new Date(y, m + 1, Math.min(date, daysInMonth(y, m + 1)));
      return dayFound(text, dm.index, dm[0], day);
    }
  }
  const wd = WEEKDAY_RE.exec(text);
  if (wd) {
    // The weekday words count their weeks from Sunday, whatever week start the calendar shows.
    let day = addDays(today, WEEKDAY_NUM[wd[2]] - today.getDay());
    const nexts = wd[1]?.length ?? 0;
    if (nexts > 0) day = addDays(day, 7 * nexts);
    else if (day <= today) day = addDays(day, 7);
    return dayFound(text, wd.index, wd[0], day);
  }
  return { explicit: false, rest: text };
}

export interface ClockTime {
  time?: Clock;
  end?: Clock;
  /** The end lies on the day after the start (a range such as "晚上11点到1点"). */
  endNextDay?: boolean;
  /** The end as said, before any afternoon adjustment. */
  endSaid?: Clock;
  assumedPm: boolean;
  rest: string;
  spans: Span[];
}

function periodAdjust(period: string | undefined, h: number): number {
  if (period === '下午' || period === '傍晚' || period === '晚上' || period === '夜里') return h < 12 ? h + 12 : h;
  if (period === '中午') return h <= 2 ? h + 12 : h;
  return h;
}

function minuteOf(part: string | undefined): number {
  if (!part) return 0;
  if (part === '半') return 30;
  if (part === '一刻') return 15;
  const n = parseCnNumber(part.endsWith('分') ? part.slice(0, -1) : part);
  return Number.isNaN(n) ? 0 : n;
}

export function parseClockTime(text: string, options: { bareHourPmMax?: number } = {}): ClockTime {
  const bareHourPmMax = options.bareHourPmMax ?? 7;
  const periodMatch = PERIOD_RE.exec(text);
  const period = periodMatch?.[0];
  const phrases: { start: number; end: number; hour: number; minute: number }[] = [];
  for (const m of text.matchAll(CLOCK_G)) {
    const hour = parseCnNumber(m[1]);
    if (Number.isNaN(hour) || hour > 24) continue;
    phrases.push({ start: m.index, end: m.index + m[0].length, hour, minute: minuteOf(m[2] ?? m[3]) });
  }
  if (phrases.length === 0) return { assumedPm: false, rest: text, spans: [] };

  const first = phrases[0];
  let startHour = periodAdjust(period, first.hour);
  let assumedPm = false;
  if (!period && startHour >= 1 && startHour <= bareHourPmMax) {
    startHour += 12;
    assumedPm = true;
  }
  const result: ClockTime = { time: { hour: startHour, minute: first.minute }, assumedPm, rest: text, spans: [] };

  const second = phrases[1];
  const ranged = second && RANGE_RE.test(text.slice(first.end, second.start));
  if (ranged) {
    result.endSaid = { hour: second.hour, minute: second.minute };
    let endHour = periodAdjust(period, second.hour);
    if (endHour < startHour && endHour + 12 <= 24) endHour += 12;
    if (endHour * 60 + second.minute <= startHour * 60 + first.minute) {
      // The range runs past midnight: the end is the said hour of the following day.
      result.end = { hour: second.hour, minute: second.minute };
      result.endNextDay = true;
    } else {
      result.end = { hour: endHour, minute: second.minute };
    }
  }

  const spans: Span[] = [[first.start, ranged ? second.end : first.end]];
  const replaced: Span[] = phrases.map((p) => [p.start, p.end]);
  if (periodMatch) {
    const periodSpan: Span = [periodMatch.index, periodMatch.index + periodMatch[0].length];
    spans.push(periodSpan);
    replaced.push(periodSpan);
  }
  result.rest = replaceRanges(text, replaced);
  result.spans = mergeSpans(spans, text);
  return result;
}

/** Removes request words, deadline words and stray punctuation around a title. */
export function cleanTitle(rest: string): string {
  return rest
    .replace(TITLE_WORDS_G, ' ')
    .replace(/\s+/g, ' ')
    .replace(/^[,。.、\s]+|[,。.、\s]+$/g, '')
    .trim();
}

export function stripRequestPrefix(text: string): string {
  return text.replace(REQUEST_PREFIX_RE, '');
}

function at(day: Date, clock: Clock): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), clock.hour, clock.minute, 0, 0);
}

export function parseQuickAdd(text: string): Draft {
  const received = text;
  const trimmed = stripRequestPrefix(text.trim());
  const repeatWords = parseRepeatWords(trimmed);
  const evening = EVENING_RE.test(repeatWords.rest);
  const dayWord = parseDayWord(repeatWords.rest);
  const clock = parseClockTime(dayWord.rest);
  const ambiguous: string[] = [];
  const mark = (field: string) => {
    if (!ambiguous.includes(field)) ambiguous.push(field);
  };

  let time = clock.time;
  let end = clock.end;
  let endNextDay = !!clock.endNextDay;
  if (time && evening && !clock.assumedPm && time.hour >= 1 && time.hour <= 11) {
    time = { hour: time.hour + 12, minute: time.minute };
    // The evening word speaks for the whole range: "今晚8点到10点" ends at 22:00, and its 12 o'clock
    // is midnight ("今晚8点到12点" ends at 00:00 of the next day, not at noon).
    if (clock.endSaid) {
      const said = clock.endSaid;
      const hour = said.hour >= 1 && said.hour <= 12 ? said.hour + 12 : said.hour;
      if (hour >= 24) {
        end = { hour: hour - 24, minute: said.minute };
        endNextDay = true;
      } else {
        endNextDay = hour * 60 + said.minute <= time.hour * 60 + time.minute;
        end = endNextDay ? said : { hour, minute: said.minute };
      }
    }
  }
  if (clock.assumedPm) mark('startAt');
  // The range word between the two clock phrases is no part of the title.
  const title = cleanTitle(clock.end ? clock.rest.replace(STANDALONE_RANGE_RE, '$1') : clock.rest);
  const baseDay = dayWord.explicit ? dayWord.day : startOfToday();

  const isTodo =
    TODO_WORD_RE.test(received) && (!time || received.includes('前')) && repeatWords.repeat === 'none';
  if (isTodo) {
    const draft: Draft = { kind: 'todo', title: title || text.trim() };
    if (time) draft.dueAt = at(baseDay, time).toISOString();
    else if (dayWord.explicit || evening) {
      draft.dueAt = at(baseDay, { hour: 21, minute: 0 }).toISOString();
      mark('dueAt');
    }
    if (ambiguous.length) draft.ambiguous = ambiguous;
    return draft;
  }

  if (!time) {
    time = { hour: evening ? 21 : 10, minute: 0 };
    mark('startAt');
  }
  let day = baseDay;
  // A weekly rule that names its weekday starts on the next such day.
  const ruleWeekday = repeatWords.repeat === 'weekly' && !dayWord.explicit ? repeatWords.weekday : undefined;
  if (ruleWeekday !== undefined) day = addDays(day, (ruleWeekday - day.getDay() + 7) % 7);
  let start = at(day, time);
  if (!dayWord.explicit) {
    if (start.getTime() < nowMs()) {
      day = addDays(day, ruleWeekday !== undefined ? 7 : 1);
      start = at(day, time);
    }
    if (repeatWords.repeat === 'none') mark('startAt');
  }
  const draft: Draft = {
    kind: 'event',
    title: title || '新日程',
    startAt: start.toISOString(),
    repeat: repeatWords.repeat,
    remindBeforeMin: 15,
  };
  if (end) draft.endAt = at(endNextDay ? addDays(day, 1) : day, end).toISOString();
  if (ambiguous.length) draft.ambiguous = ambiguous;
  return draft;
}
