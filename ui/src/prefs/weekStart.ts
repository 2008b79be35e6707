// The first day of the week for the date library and the schedule's calendar arithmetic.
import dayjs from 'dayjs';
import updateLocale from 'dayjs/plugin/updateLocale';
import 'dayjs/locale/zh-cn';

dayjs.extend(updateLocale);

type RecordsModule = { setWeekStart?: (value: number) => void };
const records = import.meta.glob<RecordsModule>('../schedule/records.ts', { eager: true });

export function applyWeekStart(value: number): void {
  const weekStart = value === 0 ? 0 : 1;
  dayjs.updateLocale('zh-cn', { weekStart });
  for (const module of Object.values(records)) module.setWeekStart?.(weekStart);
}
