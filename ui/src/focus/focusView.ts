// What the focus page and the rail badge show of a session: the clock texts and the badge.
import dayjs from 'dayjs';
import { dayKey } from '../schedule/records';
import { breakRemainingMs, focusElapsedMs, type ActiveFocus, type FocusRecord } from './focusRecords';

/** Whole seconds as minutes and two-digit seconds; never below 0:00. */
export function formatMinSec(ms: number): string {
  const seconds = Math.max(0, Math.floor((Number.isFinite(ms) ? ms : 0) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

/** The rail badge of a running session, taken at its last tick. */
export function focusBadge(active: ActiveFocus): { text: string; title: string } {
  const at = active.lastTick;
  const elapsed = focusElapsedMs(active, at);
  const pomodoro = active.mode === 'pomodoro' && active.plannedMs !== null;
  const shownMs = pomodoro ? Math.max(0, active.plannedMs! - elapsed) : elapsed;
  const paused = active.pausedAt !== null;
  const text = paused ? '暂停中' : `${Math.ceil(shownMs / 60_000)}分`;
  const title = `专注 · ${paused ? '暂停中 · ' : ''}${pomodoro ? '还剩' : '已'} ${formatMinSec(shownMs)}`;
  return { text, title };
}

export function breakBadgeTitle(breakAt: number | null, now: number): string {
  return `休息中 ${formatMinSec(breakRemainingMs(breakAt, now))} · 到点这里会告诉你`;
}

// ---------------------------------------------------------------------------------------------
// The focus page

export type FocusPhase = 'break' | 'paused' | 'running' | 'stopwatch' | 'idle';

export function focusPhase(active: ActiveFocus | null, breakAt: number | null, now: number): FocusPhase {
  if (!active) return breakRemainingMs(breakAt, now) > 0 ? 'break' : 'idle';
  if (active.pausedAt !== null) return 'paused';
  return active.mode === 'stopwatch' ? 'stopwatch' : 'running';
}

export const PHASE_TEXT: Record<FocusPhase, string> = {
  break: '休息中',
  paused: '暂停中',
  running: '专注中',
  stopwatch: '专注中',
  idle: '没在跑',
};

export const END_CHIP_TEXT: Record<FocusRecord['endedBy'], string> = {
  done: '跑满了',
  stopped: '提前结束',
  sleep: '睡眠截断',
  lost: '没收尾',
};

/** At most eight tomato signs, then "+" and the rest. */
export function tomatoSigns(count: number, max = 8): { signs: number; rest: number } {
  const n = Math.max(0, count);
  return { signs: Math.min(n, max), rest: Math.max(0, n - max) };
}

export interface DayBar {
  key: string;
  minutes: number;
  pomodoros: number;
  heightPct: number;
  tone: 'empty' | 'today' | 'other';
}

export function focusDayBars(series: ReadonlyArray<{ key: string; minutes: number; pomodoros: number }>, today: string): DayBar[] {
  const top = Math.max(0, ...series.map((d) => d.minutes));
  return series.map((d) => ({
    ...d,
    heightPct: d.minutes > 0 ? Math.max(6, Math.round((d.minutes / top) * 100)) : 3,
    tone: d.minutes <= 0 ? 'empty' : d.key === today ? 'today' : 'other',
  }));
}

/** The day with the most minutes, the earliest of equal days; none when no day has minutes. */
export function longestFocusDay<T extends { key: string; minutes: number }>(series: readonly T[]): T | null {
  let best: T | null = null;
  for (const d of series) if (d.minutes > 0 && (best === null || d.minutes > best.minutes)) best = d;
  return best;
}

export const HEAT_MIX_PCT = [0, 10, 22, 36, 52] as const;

export function heatLevel(minutes: number, maxMinutes: number): number {
  if (minutes <= 0 || maxMinutes <= 0) return 0;
  return Math.max(1, Math.min(4, Math.ceil((minutes / maxMinutes) * 4)));
}

export interface FocusDayGroup {
  key: string;
  records: FocusRecord[];
}

/** Records by the day of their start, days newest first, records newest first within a day. */
export function focusDayGroups(records: readonly FocusRecord[]): FocusDayGroup[] {
  const byDay = new Map<string, FocusRecord[]>();
  for (const record of records) {
    const key = dayKey(Date.parse(record.startAt));
    const list = byDay.get(key);
    if (list) list.push(record);
    else byDay.set(key, [record]);
  }
  return [...byDay]
    .sort((a, b) => (a[0] < b[0] ? 1 : a[0] > b[0] ? -1 : 0))
    .map(([key, list]) => ({ key, records: list.sort((a, b) => Date.parse(b.startAt) - Date.parse(a.startAt)) }));
}

/** The calendar's picked day: the clicked one, else today with records, else the month's latest day with records, else today. */
export function focusPickedDay(clicked: string | null, daysWithRecords: ReadonlySet<string>, monthPrefix: string, today: string): string {
  if (clicked) return clicked;
  if (daysWithRecords.has(today)) return today;
  const inMonth = [...daysWithRecords].filter((k) => k.startsWith(monthPrefix) && k <= today).sort();
  return inMonth.at(-1) ?? today;
}

export function focusDayLabel(key: string, today: string): string {
  if (key === today) return '今天';
  if (key === dayjs(today).subtract(1, 'day').format('YYYY-MM-DD')) return '昨天';
  return dayjs(key).format('M月D日');
}
