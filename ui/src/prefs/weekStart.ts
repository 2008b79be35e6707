// The first day of the week for the date library and the schedule's calendar display.
import dayjs from 'dayjs';
import updateLocale from 'dayjs/plugin/updateLocale';
import 'dayjs/locale/zh-cn';

dayjs.extend(updateLocale);

let weekStart: 0 | 1 = 1;

/**
 * Sets the week start the calendar shows (0 = Sunday, 1 = Monday). It is a display choice only:
 * repetition rules count their weeks from Monday whatever it says, so changing the preference
 * never moves a stored series.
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
