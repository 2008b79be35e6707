// Focus sessions as records: the running session, the finished record, their derived times, the
// end texts, and the statistics the focus page and the assistant draw from the records.
import dayjs from 'dayjs';
import { dayKey } from '../schedule/records';

export type FocusMode = 'pomodoro' | 'stopwatch';
export type FocusEndedBy = 'done' | 'stopped' | 'sleep' | 'lost';

export interface ActiveFocus {
  startAt: number;
  lastTick: number;
  mode: FocusMode;
  plannedMs: number | null;
  byUser: boolean;
  pausedAt: number | null;
  pausedMs: number;
  todoId?: string;
}

export interface FocusRecord {
  id: string;
  startAt: string;
  endAt: string;
  endedBy: FocusEndedBy;
  mode: FocusMode;
  pausedMs: number;
  todoId?: string;
}

export const POMODORO_MIN = 25;
export const BREAK_MS = 300_000;
export const MIN_RECORDED_MS = 60_000;
export const SLEEP_GAP_VISIBLE_MS = 10_000;
export const SLEEP_GAP_HIDDEN_MS = 150_000;
export const HEARTBEAT_SAVE_MS = 30_000;
export const TICK_MS = 1000;
export const BREAK_OVER_HOLD_MS = 1_500_000;

export const FOCUS_DONE_TEXT = '这一段跑完了';
export const FOCUS_DONE_BODY = '要不要歇一会儿';
export const TOO_SHORT_TEXT = '不到一分钟,这次没记下';
export const ABANDONED_TEXT = '这一段没记 —— 刚才的时间不算进统计';
export const RECORD_REMOVED_TEXT = '这条记录删掉了';
export const BREAK_OVER_TEXT = '休息好了';

const MINUTE_MS = 60_000;

export function focusEffectiveMs(record: FocusRecord): number {
  return Math.max(0, Date.parse(record.endAt) - Date.parse(record.startAt) - (record.pausedMs ?? 0));
}

export function isPomodoro(record: FocusRecord): boolean {
  return record.mode === 'pomodoro' && record.endedBy === 'done';
}

export function pausedTotalMs(active: ActiveFocus, now: number): number {
  return active.pausedMs + (active.pausedAt !== null ? Math.max(0, now - active.pausedAt) : 0);
}

export function focusElapsedMs(active: ActiveFocus, now: number): number {
  return Math.max(0, now - active.startAt - pausedTotalMs(active, now));
}

export function breakRemainingMs(breakAt: number | null, now: number): number {
  return breakAt === null ? 0 : Math.max(0, BREAK_MS - (now - breakAt));
}

export function isFutureRecord(record: FocusRecord, now: number): boolean {
  return Date.parse(record.startAt) > now;
}

export function focusEndText(record: FocusRecord): string {
  const minutes = Math.floor(focusEffectiveMs(record) / MINUTE_MS);
  const time = dayjs(record.endAt).format('HH:mm');
  switch (record.endedBy) {
    case 'done':
      return FOCUS_DONE_TEXT;
    case 'stopped':
      return `你停下的 —— 已经专注的 ${minutes} 分钟记下了`;
    case 'sleep':
      return `电脑睡过去了 —— 记到 ${time}(最后一次确认你还在的时刻)`;
    case 'lost':
      return `上次没收尾 —— 只能记到 ${time},那是最后一次心跳`;
    default:
      return String(record.endedBy);
  }
}

// ---------------------------------------------------------------------------------------------
// Statistics (records that start in the future count nowhere)

export interface FocusTotals {
  pomodoros: number;
  minutes: number;
}

interface Counted {
  record: FocusRecord;
  start: number;
  day: string;
  ms: number;
}

// Records never change in place (an edit replaces the object), so what each one counts for is
// worked out once; the focus page asks for its statistics on every redraw.
const countedCache = new WeakMap<FocusRecord, Counted>();

/** The records that do not start after now, each with its start, local day key and effective time. */
function counted(records: readonly FocusRecord[], now: number): Counted[] {
  const out: Counted[] = [];
  for (const record of records) {
    let row = countedCache.get(record);
    if (!row) {
      const start = Date.parse(record.startAt);
      row = { record, start, day: dayKey(start), ms: focusEffectiveMs(record) };
      countedCache.set(record, row);
    }
    if (row.start > now) continue;
    out.push(row);
  }
  return out;
}

function totalsOf(rows: readonly Counted[]): FocusTotals {
  let ms = 0;
  let pomodoros = 0;
  for (const row of rows) {
    ms += row.ms;
    if (isPomodoro(row.record)) pomodoros += 1;
  }
  return { pomodoros, minutes: Math.floor(ms / MINUTE_MS) };
}

export function focusTotals(records: readonly FocusRecord[], now: number): FocusTotals {
  return totalsOf(counted(records, now));
}

export function focusTodayTotals(records: readonly FocusRecord[], now: number): FocusTotals {
  const today = dayKey(now);
  return totalsOf(counted(records, now).filter((r) => r.day === today));
}

export function focusDailySeries(
  records: readonly FocusRecord[],
  days: number,
  now: number,
): Array<{ key: string; minutes: number; pomodoros: number }> {
  const today = new Date(now);
  const keys: string[] = [];
  for (let back = days - 1; back >= 0; back--) {
    keys.push(dayKey(new Date(today.getFullYear(), today.getMonth(), today.getDate() - back)));
  }
  const sums = new Map(keys.map((key) => [key, { ms: 0, pomodoros: 0 }]));
  for (const row of counted(records, now)) {
    const sum = sums.get(row.day);
    if (!sum) continue;
    sum.ms += row.ms;
    if (isPomodoro(row.record)) sum.pomodoros += 1;
  }
  return keys.map((key) => {
    const sum = sums.get(key)!;
    return { key, minutes: Math.floor(sum.ms / MINUTE_MS), pomodoros: sum.pomodoros };
  });
}

export function focusByTodo(records: readonly FocusRecord[], now: number): { rows: Array<{ todoId: string; minutes: number }>; loose: number } {
  const byTodo = new Map<string, number>();
  let looseMs = 0;
  for (const row of counted(records, now)) {
    const todoId = row.record.todoId;
    if (todoId) byTodo.set(todoId, (byTodo.get(todoId) ?? 0) + row.ms);
    else looseMs += row.ms;
  }
  // A stable sort keeps ties in the order the to-dos first appear (records are newest first).
  const rows = [...byTodo]
    .map(([todoId, ms]) => ({ todoId, minutes: Math.floor(ms / MINUTE_MS) }))
    .sort((a, b) => b.minutes - a.minutes)
    .slice(0, 4);
  return { rows, loose: Math.floor(looseMs / MINUTE_MS) };
}

export function focusRecordsBetween(records: readonly FocusRecord[], from: string | null, to: string | null, now: number): FocusRecord[] {
  return counted(records, now)
    .filter((r) => (from === null || r.day >= from) && (to === null || r.day <= to))
    .map((r) => r.record);
}

export function lastFocusDay(records: readonly FocusRecord[], now: number): string | null {
  let last: string | null = null;
  for (const row of counted(records, now)) if (last === null || row.day > last) last = row.day;
  return last;
}
