// The first day of the week for the date library and the schedule's calendar display.
import dayjs from 'dayjs';
import updateLocale from 'dayjs/plugin/updateLocale';
import 'dayjs/locale/zh-cn';
import { setWeekStart } from '../schedule/records';

dayjs.extend(updateLocale);

export function applyWeekStart(value: number): void {
  const weekStart = value === 0 ? 0 : 1;
  dayjs.updateLocale('zh-cn', { weekStart });
  setWeekStart(weekStart);
}
