// Goals and habits as records, and what the pages and the assistant derive from them: whether a
// goal can be saved, its progress from linked to-dos, the order of live goals, the period and
// progress of a habit's cadence, and its streaks.
import { nowMs } from '../schedule/clock';
import { dayKey, getWeekStart, type DayInput, type Todo } from '../schedule/records';

export interface Goal {
  id: string;
  title: string;
  emoji?: string;
  note?: string;
  targetAt?: string;
  targetNote?: string;
  doneAt?: string;
  manualRank?: number;
  createdAt: string;
  archivedAt?: string;
  deletedAt?: string;
}

export interface Cadence {
  per: 'day' | 'week';
  times: number;
}

export interface Habit {
  id: string;
  title: string;
  note?: string;
  cadence: Cadence;
  checkIns?: string[];
  createdAt: string;
  archivedAt?: string;
  deletedAt?: string;
}

export type GoalProblem = 'no-title' | 'no-target';

export const GOAL_PROBLEM_TEXT: Record<GoalProblem, string> = {
  'no-title': '先写想达成什么',
  'no-target': '再给一个「怎么算做到了」—— 期限,或者一句达成判定',
};

function hasText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

export function goalProblem(goal: Partial<Goal>): GoalProblem | null {
  if (!hasText(goal.title)) return 'no-title';
  if (!goal.targetAt && !hasText(goal.targetNote)) return 'no-target';
  return null;
}

export function goalProgress(linked: readonly Todo[]): { done: number; total: number } {
  return { done: linked.filter((t) => t.done).length, total: linked.length };
}

export function goalDoneState(goal: Goal, linked: readonly Todo[]): 'marked' | 'all-linked' | null {
  if (goal.doneAt) return 'marked';
  if (linked.length > 0 && linked.every((t) => t.done)) return 'all-linked';
  return null;
}

export function linkedTodos(goalId: string, todos: readonly Todo[]): Todo[] {
  return todos.filter((t) => t.goalId === goalId);
}

/** The linked to-dos of every goal by its id, each list in the to-dos' order. */
export type GoalLinks = ReadonlyMap<unknown, readonly Todo[]>;

const NO_LINKS: readonly Todo[] = Object.freeze([]);

/** A goal's linked to-dos from the links of all goals. */
export function linksOf(links: GoalLinks, goalId: unknown): readonly Todo[] {
  return links.get(goalId) ?? NO_LINKS;
}

/**
 * Follows the to-dos as they change and gives the linked to-dos of every goal, found in one pass
 * over a new list of to-dos instead of one per goal. A goal whose linked to-dos are the same
 * records as before keeps the very same list, so the cards a change does not touch stay as drawn.
 */
export function goalLinksTracker(): (todos: readonly Todo[]) => GoalLinks {
  let lastTodos: readonly Todo[] | null = null;
  let last = new Map<unknown, readonly Todo[]>();
  return (todos) => {
    if (todos === lastTodos) return last;
    const next = new Map<unknown, Todo[]>();
    for (const todo of todos) {
      const list = next.get(todo.goalId);
      if (list) list.push(todo);
      else next.set(todo.goalId, [todo]);
    }
    const links = new Map<unknown, readonly Todo[]>();
    for (const [goalId, list] of next) {
      const old = last.get(goalId);
      links.set(goalId, old && old.length === list.length && old.every((t, i) => t === list[i]) ? old : list);
    }
    lastTodos = todos;
    last = links;
    return links;
  };
}

export function compareManualRank(a: Goal, b: Goal): number {
  const ra = typeof a.manualRank === 'number';
  const rb = typeof b.manualRank === 'number';
  if (ra && rb) return a.manualRank! - b.manualRank!;
  if (ra) return -1;
  if (rb) return 1;
  return 0;
}

/** The goals that are neither archived nor achieved, judged against the given to-dos. */
export function liveGoalsAmong(goals: readonly Goal[], todos: readonly Todo[]): Goal[] {
  return goals.filter((g) => !g.archivedAt && goalDoneState(g, linkedTodos(g.id, todos)) === null);
}

/** A record's label in cards and toasts; a title that cannot be shown says why. */
export function recordLabel(record: { id?: unknown; title?: unknown }): string {
  const title = record.title;
  if (hasText(title)) return `「${title}」`;
  let why: string;
  if (title === undefined || title === null || title === '') why = '是空的';
  else if (typeof title === 'string') why = '只有空白';
  else {
    let value: string;
    try {
      const json = JSON.stringify(title);
      value = json === undefined ? '读不出来' : json.length > 40 ? `${json.slice(0, 40)}…` : json;
    } catch {
      value = '读不出来';
    }
    why = `不是一段文字(${typeof title}:${value})`;
  }
  return `一条读不出来的记录(id ${String(record.id)},标题${why})`;
}

// ---------------------------------------------------------------------------------------------
// Habits

/** The day key n days after a day key. */
function shiftKey(key: string, days: number): string {
  const [y, m, d] = key.split('-').map(Number);
  return dayKey(new Date(y, m - 1, d + days));
}

/** The day after the first day of the day's week: the key that names the week's period. */
export function habitPeriodKey(day: DayInput = nowMs()): string {
  const key = dayKey(day);
  const [y, m, d] = key.split('-').map(Number);
  const weekday = new Date(y, m - 1, d).getDay();
  const back = (weekday - getWeekStart() + 7) % 7;
  return shiftKey(key, 1 - back);
}

function need(habit: Habit): number {
  return Math.max(1, habit.cadence?.times ?? 1);
}

function perWeek(habit: Habit): boolean {
  return habit.cadence?.per === 'week';
}

export function checkInsOn(habit: Habit, day: DayInput = nowMs()): number {
  const key = dayKey(day);
  return (habit.checkIns ?? []).filter((k) => k === key).length;
}

export function habitPeriodProgress(habit: Habit, day: DayInput = nowMs()): { done: number; need: number; satisfied: boolean } {
  let done: number;
  if (perWeek(habit)) {
    const period = habitPeriodKey(day);
    done = (habit.checkIns ?? []).filter((k) => habitPeriodKey(k) === period).length;
  } else {
    done = checkInsOn(habit, day);
  }
  return { done, need: need(habit), satisfied: done >= need(habit) };
}

export function habitTimesPerDay(habit: Habit): number {
  return perWeek(habit) ? 1 : need(habit);
}

export function habitFullToday(habit: Habit, day: DayInput = nowMs()): boolean {
  return checkInsOn(habit, day) >= habitTimesPerDay(habit);
}

export function habitOpenToday(habit: Habit, day: DayInput = nowMs()): boolean {
  return !habitFullToday(habit, day) && !habitPeriodProgress(habit, day).satisfied;
}

export function isHabitReadable(habit: Habit): boolean {
  const c = habit.cadence as Partial<Cadence> | undefined;
  return (
    hasText(habit.title) &&
    (c?.per === 'day' || c?.per === 'week') &&
    typeof c.times === 'number' &&
    Number.isFinite(c.times) &&
    (habit.checkIns === undefined || Array.isArray(habit.checkIns))
  );
}

/** A day key as a whole number of days since 1970-01-01 (calendar days, no time zone). */
function dayNumber(key: string): number {
  return Date.UTC(Number(key.slice(0, 4)), Number(key.slice(5, 7)) - 1, Number(key.slice(8, 10))) / 86_400_000;
}

export function habitStreaks(habit: Habit, now: DayInput = nowMs()): { current: number; longest: number } {
  const checkIns = habit.checkIns ?? [];
  if (checkIns.length === 0) return { current: 0, longest: 0 };
  const weekly = perWeek(habit);
  const step = weekly ? 7 : 1;
  // Periods as day numbers: the day itself, or the day after its week's first day. Day 0 was a
  // Thursday (weekday 4).
  const weekStart = getWeekStart();
  const periodOf = (day: number) => (weekly ? day - ((day + 4 - weekStart + 7) % 7) + 1 : day);

  const counts = new Map<number, number>();
  for (const key of checkIns) {
    const period = periodOf(dayNumber(key));
    counts.set(period, (counts.get(period) ?? 0) + 1);
  }
  const satisfied = new Set<number>();
  for (const [period, count] of counts) if (count >= need(habit)) satisfied.add(period);

  let longest = 0;
  let run = 0;
  let previous = NaN;
  for (const period of [...satisfied].sort((a, b) => a - b)) {
    run = period - previous === step ? run + 1 : 1;
    longest = Math.max(longest, run);
    previous = period;
  }

  // An unfinished current period does not break the streak.
  let cursor = periodOf(dayNumber(dayKey(now)));
  if (!satisfied.has(cursor)) cursor -= step;
  let current = 0;
  while (satisfied.has(cursor)) {
    current += 1;
    cursor -= step;
  }
  return { current, longest: Math.max(longest, current) };
}
