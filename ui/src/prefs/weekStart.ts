// The first day of the week for the date library and the schedule's calendar display.
import dayjs from 'dayjs';
import updateLocale from 'dayjs/plugin/updateLocale';
import 'dayjs/locale/zh-cn';

dayjs.extend(updateLocale);

let weekStart: 0 | 1 = 1;

/**
 * Sets the week start (0 = Sunday, 1 = Monday): the weeks the calendar shows, and the weeks an
 * every-N-weeks rule counts, so a series lands in the weeks the user sees. Changing it can move a
 * Sunday of such a series into the other parity; the exported calendar names it (WKST) so that
 * other programs count the same weeks.
 */
export function setWeekStart(value: number): void {
  weekStart = value === 0 ? 0 : 1;
}

export function getWeekStart(): 0 | 1 {
  return weekStart;
}

export function applyWeekStart(value: number): void {
  const start = value === 0 ? 0 : 1;
  dayjs.updateLocale('zh-cn', { weekStart: start });
  setWeekStart(start);
}
