// What the habits page and the schedule's today bar say and do about a habit: the click rule,
// the current week's days, the cadence limits and hints, and the texts of a card.
import dayjs from 'dayjs';
import { dayKey, type DayInput } from '../schedule/records';
import { checkInsOn, habitPeriodProgress, habitStreaks, habitTimesPerDay, type Cadence, type Habit } from './goals';

export type HabitClickAction = 'add' | 'minus' | 'full' | 'periodFull' | 'none';

/**
 * What one click on a day does. The modifier is Ctrl or Cmd held, or a right click: it removes
 * one check-in of a habit done several times a day; a once-a-day habit toggles with a plain click.
 */
export function habitClickAction(habit: Habit, day: DayInput, modifier: boolean): HabitClickAction {
  const n = habitTimesPerDay(habit);
  const c = checkInsOn(habit, day);
  const removing = n > 1 ? modifier : c > 0 || modifier;
  if (removing) return c > 0 ? 'minus' : 'none';
  if (c >= n) return 'full';
  if (habitPeriodProgress(habit, day).satisfied) return 'periodFull';
  return 'add';
}

/** The seven day keys of the current week, from its first day (0 = Sunday, 1 = Monday). */
export function currentWeekDays(weekStart: number, now: DayInput): string[] {
  const today = dayjs(dayKey(now));
  const back = (today.day() - (weekStart === 0 ? 0 : 1) + 7) % 7;
  const first = today.subtract(back, 'day');
  return Array.from({ length: 7 }, (_, i) => first.add(i, 'day').format('YYYY-MM-DD'));
}

export const MAX_TIMES_PER_DAY = 20;
export const MAX_TIMES_PER_WEEK = 6;

export function maxCadenceTimes(per: Cadence['per']): number {
  return per === 'week' ? MAX_TIMES_PER_WEEK : MAX_TIMES_PER_DAY;
}

/** A typed times value: a whole number of at least 1, capped at the limit; null changes nothing. */
export function parseCadenceTimes(text: string, per: Cadence['per']): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const n = Number(text.trim());
  if (n < 1) return null;
  return Math.min(n, maxCadenceTimes(per));
}

export function cadenceHint(per: Cadence['per'], times: number): string {
  if (per === 'day') {
    if (times > 1) {
      const text = `一天里点满 ${times} 次算够;多点了一下,Ctrl+点或右键减一次。`;
      return times >= MAX_TIMES_PER_DAY ? text + ' 二十次到头了。' : text;
    }
    return '每天打一次卡,漏一天不清零。';
  }
  if (times >= MAX_TIMES_PER_WEEK) return '再多就是每天了 —— 那就直接选每天。';
  return `一周打满 ${times} 次算数,哪几天你自己定。`;
}

export function cadenceLabel(cadence: Cadence): string {
  if (cadence.per === 'week') return `每周 ${cadence.times} 次`;
  return cadence.times > 1 ? `每天 ${cadence.times} 次` : '每天';
}

export function periodFullText(per: Cadence['per'], times: number): string {
  return `这${per === 'week' ? '周' : '天'}已经打满 ${Math.max(1, times)} 次了 —— 再打一次不算数`;
}

const WEEKDAY_CHARS = '日一二三四五六';
const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

// The habits page writes these for every day it shows, so a day key is read directly rather than
// through the date library.
export function weekdayChar(day: string): string {
  const key = DAY_KEY.exec(day);
  if (!key) return WEEKDAY_CHARS[dayjs(day).day()];
  return WEEKDAY_CHARS[new Date(Number(key[1]), Number(key[2]) - 1, Number(key[3])).getDay()];
}

export function monthDayText(day: DayInput): string {
  const text = dayKey(day);
  const key = DAY_KEY.exec(text);
  if (!key) return dayjs(text).format('M月D日');
  return `${Number(key[2])}月${Number(key[3])}日`;
}

let heatDays: { weekStart: number; today: string; weeks: number; columns: string[][] } | null = null;

/**
 * The heat map's days: `weeks` columns of seven day keys, oldest first, the last one the current
 * week. Every card of the page shows the same days, so they are worked out once per day.
 */
export function heatColumns(weekStart: number, today: string, weeks: number): string[][] {
  if (heatDays && heatDays.weekStart === weekStart && heatDays.today === today && heatDays.weeks === weeks) return heatDays.columns;
  const first = dayjs(currentWeekDays(weekStart, today)[0]).subtract((weeks - 1) * 7, 'day');
  const columns = Array.from({ length: weeks }, (_, w) => Array.from({ length: 7 }, (_, d) => first.add(w * 7 + d, 'day').format('YYYY-MM-DD')));
  heatDays = { weekStart, today, weeks, columns };
  return columns;
}

export function habitTickTitle(habit: Habit, now: DayInput): string {
  const n = habitTimesPerDay(habit);
  const c = checkInsOn(habit, now);
  if (n > 1) return c >= n ? `今天打满 ${n} 次了,Ctrl+点减一次` : `今天 ${c}/${n},点一下加一次`;
  return c > 0 ? '今天打过了,点一下取消' : '今天打卡';
}

export function habitStatusText(habit: Habit, now: DayInput): string {
  const c = checkInsOn(habit, now);
  if (habit.cadence.per === 'week') {
    const { done, need, satisfied } = habitPeriodProgress(habit, now);
    const head = satisfied ? `这周够了 · ${done} 次` : `这周 ${done} / ${need} 次`;
    return `${head} · ${c > 0 ? '今天打过了' : '今天没打'}`;
  }
  const n = habitTimesPerDay(habit);
  if (n > 1) return c >= n ? `今天打满了 · ${n} 次` : `今天 ${c} / ${n} 次`;
  return c > 0 ? '今天打过了' : '今天还没打卡';
}

/** The streak line of a card: the badge while a streak runs, a note when one broke, else null. */
export function habitStreakText(habit: Habit, now: DayInput): { kind: 'running' | 'broken'; text: string } | null {
  const { current, longest } = habitStreaks(habit, now);
  const weekly = habit.cadence.per === 'week';
  if (current >= 1) {
    const longer = longest > current ? ` · 最长 ${longest} ${weekly ? '周' : '天'}` : '';
    return { kind: 'running', text: `连着 ${current} ${weekly ? '周达标' : '天'}${longer}` };
  }
  if (longest >= 2) return { kind: 'broken', text: `断了 · 最长 ${longest} ${weekly ? '周' : '天'}` };
  return null;
}

/** The progress a today-bar chip shows after the title, or none for a once-a-day habit. */
export function habitChipProgress(habit: Habit, now: DayInput): string | null {
  if (habit.cadence.per === 'week') {
    const { done, need } = habitPeriodProgress(habit, now);
    return `这周 ${done} / ${need}`;
  }
  const n = habitTimesPerDay(habit);
  return n > 1 ? `今天 ${checkInsOn(habit, now)} / ${n}` : null;
}

/** A week-row day's tooltip. */
export function habitDayTitle(habit: Habit, day: string): string {
  const n = habitTimesPerDay(habit);
  const c = checkInsOn(habit, day);
  const date = monthDayText(day);
  if (n > 1) {
    const state = c >= n ? ' 已打满' : ' 点一下加一次';
    return `${date} · ${c}/${n} 次${state}${c > 0 ? ';Ctrl+点 / 右键减一次' : ''}`;
  }
  return c > 0 ? `${date} · 已打卡,点一下取消` : date;
}
