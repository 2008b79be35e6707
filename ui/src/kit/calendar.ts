// The month grid of the date picker and the picks of the time columns, as plain functions.
import dayjs, { type Dayjs } from 'dayjs';
import 'dayjs/locale/zh-cn';

dayjs.locale('zh-cn');

export const GRID_DAYS = 42;

/** 42 days from the first day of the week on or before the 1st of the month. */
export function monthGridDays(month: Dayjs): Dayjs[] {
  const first = month.startOf('month');
  const start = first.startOf('week');
  return Array.from({ length: GRID_DAYS }, (_, i) => start.add(i, 'day'));
}

/** Six rows when the 36th day still belongs to the month, otherwise five. */
export function monthGridRows(month: Dayjs): 5 | 6 {
  const day36 = monthGridDays(month)[35];
  return day36.isAfter(month.endOf('month')) ? 5 : 6;
}

/** The short weekday names of the grid's first seven days, without "周". */
export function weekdayHeads(month: Dayjs): string[] {
  return monthGridDays(month)
    .slice(0, 7)
    .map((d) => d.format('ddd').replace('周', ''));
}

const pad = (n: number) => String(n).padStart(2, '0');

function split(value: string): { hour?: string; minute?: string } {
  const match = /^(\d{2}):(\d{2})$/.exec(value);
  return match ? { hour: match[1], minute: match[2] } : {};
}

export function pickHour(value: string, hour: number): string {
  return pad(hour) + ':' + (split(value).minute ?? '00');
}

export function pickMinute(value: string, minute: number): string {
  return (split(value).hour ?? '09') + ':' + pad(minute);
}
