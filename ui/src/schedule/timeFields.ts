// The typed and picked values of the menu's time fields: a date typed as four or eight digits, a
// clock time typed as one to four digits, the ends the end picker offers, and the quick dates.
import dayjs from 'dayjs';
import { dayKey } from './records';

const pad = (n: number) => String(n).padStart(2, '0');

/**
 * A typed date. Four digits are month and day in the field's year (an overflowing day or month
 * rolls forward: 0230 is 2 March); eight are year, month and day and must be a real date. A month
 * or day of 00 is no date.
 */
export function parseDateText(text: string, fieldDate: string): string | null {
  const digits = text.replace(/\D/g, '');
  if (digits.length === 4) {
    const month = Number(digits.slice(0, 2));
    const day = Number(digits.slice(2));
    if (month === 0 || day === 0) return null;
    const year = dayjs(fieldDate).year();
    return dayKey(new Date(year, month - 1, day));
  }
  if (digits.length === 8) {
    const year = Number(digits.slice(0, 4));
    const month = Number(digits.slice(4, 6));
    const day = Number(digits.slice(6));
    const date = new Date(year, month - 1, day);
    if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
    return dayKey(date);
  }
  return null;
}

/** A typed clock time: one or two digits are hours, three or four are HMM or HHMM. */
export function parseTimeText(text: string): string | null {
  const digits = text.replace(/\D/g, '');
  if (digits.length === 0 || digits.length > 4) return null;
  const hours = digits.length <= 2 ? Number(digits) : Number(digits.slice(0, -2));
  const minutes = digits.length <= 2 ? 0 : Number(digits.slice(-2));
  if (hours > 23 || minutes > 59) return null;
  return `${pad(hours)}:${pad(minutes)}`;
}

export const END_CHOICES_MIN = [15, 30, 45, 60, 90, 120, 180, 240] as const;

/** The length of a span as the end picker shows it: "45 分钟", "2 小时", "1.5 小时". */
export function lengthLabel(minutes: number): string {
  if (minutes < 60) return `${minutes} 分钟`;
  const hours = minutes / 60;
  return `${Number.isInteger(hours) ? hours : hours.toFixed(1)} 小时`;
}

export interface EndChoice {
  minutes: number;
  time: string;
  nextDay: boolean;
  length: string;
}

export function endChoices(start: number): EndChoice[] {
  const from = dayjs(start);
  return END_CHOICES_MIN.map((minutes) => {
    const end = from.add(minutes, 'minute');
    return { minutes, time: end.format('HH:mm'), nextDay: !end.isSame(from, 'day'), length: lengthLabel(minutes) };
  });
}

/** Next week's Monday, whatever day the displayed weeks begin on. */
export function nextMonday(now: number): string {
  const today = dayjs(now).startOf('day');
  const ahead = (8 - today.day()) % 7 || 7;
  return dayKey(today.add(ahead, 'day'));
}

/** The day's instant at a clock time "HH:mm". */
export function atClock(day: string, time: string): number {
  const [h, m] = time.split(':').map(Number);
  return dayjs(day).hour(h).minute(m).second(0).millisecond(0).valueOf();
}
