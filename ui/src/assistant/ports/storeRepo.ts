// The repository the assistant's tools act through: each tool operation mapped onto the actions
// of the schedule, goals, memory, focus and reminder stores, and every write answered with what it
// did (a WriteOutcome, or the id, count or yes/no its operation names). Nothing here writes a
// document itself: every change goes through a store action, which saves it.
import type { Draft } from '../../schedule/draft';
import {
  dayKey,
  carriedInto,
  occurrencesOn,
  type DraftSource,
  type Priority,
  type ScheduleEvent,
  type TimeSlot,
  type Todo,
  type TrashedTodo,
} from '../../schedule/records';
import { focusByTodo, focusRecordsBetween, focusTotals, lastFocusDay } from '../../focus/focusRecords';
import type { FocusState } from '../../focus/useFocus';
import { goalDoneState, linkedTodos, type Goal, type Habit } from '../../goals/goals';
import type { GoalsState } from '../../goals/useGoals';
import type { MemoryFact } from '../../memory/facts';
import type { MemoryState } from '../../memory/useMemory';
import type { ReminderItem } from '../../reminders/types';
import type { RemindersState } from '../../reminders/useReminders';
import type { ScheduleState } from '../../schedule/useSchedule';
import type { MemoryHit, WriteOutcome } from '../contract/contract';
import { instantMs } from '../contract/contract';

export const UPCOMING_EXPAND_DAYS = 62;
export const UPCOMING_SCAN_DAYS = 380;
export const DELETED_TODO_TITLE = '已删除的待办';
export const REMINDER_GONE_TEXT = '这条今天不再提醒了';

// ---------------------------------------------------------------------------------------------
// What the adapter needs of each store (the stores' own state and actions)

export type ScheduleAccess = Pick<
  ScheduleState,
  | 'events'
  | 'todos'
  | 'trash'
  | 'slots'
  | 'hydrated'
  | 'addDraft'
  | 'updateEvent'
  | 'deleteEvent'
  | 'restoreEventExact'
  | 'updateTodo'
  | 'deleteTodo'
  | 'restoreTodo'
  | 'addSlot'
  | 'updateSlot'
  | 'deleteSlot'
  | 'restoreSlots'
  | 'clearSlotsOn'
>;

export type GoalsAccess = Pick<
  GoalsState,
  'goals' | 'goalTrash' | 'habits' | 'habitTrash' | 'addGoal' | 'updateGoal' | 'addHabit' | 'checkIn' | 'undoCheckIn' | 'remove' | 'restore'
>;

export type MemoryAccess = Pick<MemoryState, 'facts' | 'add' | 'update' | 'remove'>;

export type RemindersAccess = Pick<RemindersState, 'items' | 'snooze' | 'dismiss' | 'restore'>;

export type FocusAccess = Pick<FocusState, 'records'>;

/** Where the adapter finds each store; a store that is missing makes its methods fail loudly. */
export interface RepoStores {
  schedule(): ScheduleAccess;
  goals?(): GoalsAccess;
  memory?(): MemoryAccess;
  focus?(): FocusAccess;
  reminders?(): RemindersAccess;
  now(): number;
  /** The chat provenance of the running turn, stamped on what the agent creates. */
  turnSource(): DraftSource | undefined;
}

// ---------------------------------------------------------------------------------------------
// Shapes handed to the tools

export interface EventForm {
  id: string;
  title: string;
  startAt: string;
  endAt?: string;
  location?: string;
  url?: string;
  note?: string;
  remindBeforeMin: number;
  repeat: ScheduleEvent['repeat'];
  allDay?: boolean;
  repeatCustom?: ScheduleEvent['repeatCustom'];
  skippedOn: string[];
}

export interface TodoForm {
  id: string;
  title: string;
  dueAt?: string;
  priority: Priority;
  note?: string;
  allDay?: boolean;
  goalId?: string;
}

export interface SlotForm {
  id: string;
  todoId: string;
  startAt: string;
  endAt: string;
  done?: boolean;
  by: TimeSlot['by'];
}

export type SlotRow = SlotForm & { todoTitle?: string };

export interface GoalView {
  id: string;
  title: string;
  note?: string;
  targetAt?: string;
  targetNote?: string;
  doneAt?: string;
  archivedAt?: string;
}

export interface HabitView {
  id: string;
  title: string;
  note?: string;
  cadence: Habit['cadence'];
  checkIns: string[];
  archivedAt?: string;
}

export interface Upcoming {
  events: EventForm[];
  todos: TodoForm[];
  horizonDays: number;
  truncated: boolean;
}

export interface FocusStats {
  totalMinutes: number;
  pomodoros: number;
  byTodo: { title: string; minutes: number }[];
  unlinked: number;
  lastDay: string | null;
}

export type FocusQuery = { kind: 'today' } | { kind: 'range'; from: string; to: string };

export function eventForm(e: ScheduleEvent, at?: { startAt: string; endAt?: string }): EventForm {
  return {
    id: e.id,
    title: e.title,
    startAt: at ? at.startAt : e.startAt,
    endAt: at ? at.endAt : e.endAt,
    location: e.location,
    url: e.url,
    note: e.note,
    remindBeforeMin: e.remindBeforeMin,
    repeat: e.repeat,
    allDay: e.allDay,
    repeatCustom: e.repeatCustom,
    skippedOn: e.skippedOn ?? [],
  };
}

export function todoForm(t: Todo): TodoForm {
  const form: TodoForm = { id: t.id, title: t.title, dueAt: t.dueAt, priority: t.priority, note: t.note, allDay: t.allDay };
  if (t.goalId) form.goalId = t.goalId;
  return form;
}

function slotForm(s: TimeSlot): SlotForm {
  return { id: s.id, todoId: s.todoId, startAt: s.startAt, endAt: s.endAt, done: s.done, by: s.by };
}

const notFound = { ok: false, why: 'not-found' } as const;
const notWritten = { ok: false, why: 'not-written' } as const;
const ok = <Row>(row: Row, extra: Record<string, unknown> = {}): WriteOutcome<Row> => ({ ok: true, row, ...extra });

/** An instant in the stored form (UTC, milliseconds, "Z"); anything that is no instant stays as sent. */
function stored(value: unknown): unknown {
  const ms = instantMs(value);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : value;
}

function storedInstants<T extends object>(patch: T, fields: readonly string[]): T {
  const copy = { ...patch } as Record<string, unknown>;
  for (const field of fields) if (typeof copy[field] === 'string' && copy[field] !== '') copy[field] = stored(copy[field]);
  return copy as T;
}

const EVENT_INSTANTS = ['startAt', 'endAt'] as const;
const TODO_INSTANTS = ['dueAt', 'endAt', 'doneAt'] as const;
const DRAFT_INSTANTS = ['startAt', 'endAt', 'dueAt'] as const;

/** Sorted by start, each start read once. */
function byStart<T extends { startAt: string }>(list: readonly T[]): T[] {
  return list
    .map((item) => ({ item, at: instantMs(item.startAt) }))
    .sort((a, b) => a.at - b.at)
    .map((x) => x.item);
}

function localMidnight(ms: number, plusDays = 0): Date {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + plusDays);
}

function need<T>(store: (() => T) | undefined, name: string): T {
  if (!store) throw new Error(`${name}还没接上,这一步做不了`);
  return store();
}

// ---------------------------------------------------------------------------------------------
// The adapter

export function storeRepo(stores: RepoStores) {
  const schedule = () => stores.schedule();
  const goals = () => need(stores.goals, '目标与习惯');
  const memory = () => need(stores.memory, '记忆');
  const focus = () => need(stores.focus, '专注记录');
  const reminders = () => need(stores.reminders, '提醒');
  const nowIso = () => new Date(stores.now()).toISOString();

  const findEvent = (id: string) => schedule().events.find((e) => e.id === id);
  const findTodo = (id: string): Todo | undefined => {
    const s = schedule();
    return s.todos.find((t) => t.id === id) ?? s.trash.find((t) => t.id === id);
  };
  const findSlot = (id: string) => schedule().slots.find((s) => s.id === id);

  function slotRows(slots: readonly TimeSlot[]): SlotRow[] {
    if (slots.length === 0) return [];
    // One look-up table per listing: a week of slots against thousands of to-dos.
    const { todos, trash } = schedule();
    const titles = new Map<string, string>();
    for (const t of trash) titles.set(t.id, t.title);
    for (const t of todos) titles.set(t.id, t.title);
    return slots.map((s) => {
      const row: SlotRow = slotForm(s);
      const title = titles.get(s.todoId);
      if (title !== undefined) row.todoTitle = title;
      return row;
    });
  }

  function addDraft(draft: Draft, kind: 'event' | 'todo', extra: Partial<Draft> = {}): string {
    const normalised = storedInstants({ ...draft, ...extra, kind }, DRAFT_INSTANTS) as Draft;
    return schedule().addDraft(normalised, stores.turnSource());
  }

  // Goals and habits -------------------------------------------------------------------------

  function goalView(g: Goal): GoalView {
    const view: GoalView = {
      id: g.id,
      title: g.title,
      note: g.note,
      targetAt: g.targetAt,
      targetNote: g.targetNote,
      doneAt: g.doneAt,
      archivedAt: g.archivedAt,
    };
    const linked = linkedTodos(g.id, schedule().todos);
    if (goalDoneState(g, linked) === 'all-linked') {
      const latest = linked.map((t) => t.doneAt).filter((d): d is string => !!d).sort().at(-1);
      view.doneAt = latest ?? nowIso();
    }
    return view;
  }

  const habitView = (h: Habit): HabitView => ({
    id: h.id,
    title: h.title,
    note: h.note,
    cadence: h.cadence,
    checkIns: h.checkIns ?? [],
    archivedAt: h.archivedAt,
  });

  const findGoal = (id: string) => goals().goals.find((g) => g.id === id);
  const findHabit = (id: string) => goals().habits.find((h) => h.id === id);

  // Reminders ---------------------------------------------------------------------------------

  function resolveReminder(id: string): ReminderItem | undefined {
    const items = reminders().items;
    const own = items.find((i) => i.id === id);
    if (own) return own;
    const today = dayKey(stores.now());
    return items.find((i) => i.refId === id && i.id.endsWith(today) && i.state !== 'done' && i.state !== 'skipped');
  }

  return {
    async listUpcoming(days: number): Promise<Upcoming> {
      const s = schedule();
      const span = Math.max(0, Math.min(UPCOMING_EXPAND_DAYS, Math.floor(days)));
      const now = stores.now();
      const events: EventForm[] = [];
      // An evening begun yesterday that runs past midnight still takes part of today.
      if (span > 0) for (const o of carriedInto(s.events, localMidnight(now, 0))) events.push(eventForm(o.event, o));
      for (let i = 0; i < span; i += 1) {
        for (const o of occurrencesOn(s.events, localMidnight(now, i))) events.push(eventForm(o.event, o));
      }
      const from = localMidnight(now, span).getTime();
      const to = localMidnight(now, days).getTime();
      for (const e of s.events) {
        const at = instantMs(e.startAt);
        if (at >= from && at < to) events.push(eventForm(e));
      }
      let truncated = false;
      if (days > span) {
        const repeating = s.events.filter((e) => e.repeat && e.repeat !== 'none');
        const last = Math.min(UPCOMING_SCAN_DAYS, days);
        for (let i = span; i < last && repeating.length > 0 && !truncated; i += 1) {
          if (localMidnight(now, i).getTime() >= to) break;
          truncated = occurrencesOn(repeating, localMidnight(now, i)).length > 0;
        }
      }
      return { events: byStart(events), todos: s.todos.filter((t) => !t.done).map(todoForm), horizonDays: span, truncated };
    },

    async getById(kind: 'event' | 'todo', id: string) {
      if (!schedule().hydrated) return { status: 'error' as const };
      const item = kind === 'event' ? findEvent(id) : findTodo(id);
      if (!item) return { status: 'not-found' as const };
      return { status: 'found' as const, item: kind === 'event' ? eventForm(item as ScheduleEvent) : todoForm(item as Todo) };
    },

    async createEvent(draft: Draft): Promise<WriteOutcome<EventForm>> {
      const id = addDraft(draft, 'event');
      const created = findEvent(id);
      return created ? ok(eventForm(created)) : notWritten;
    },

    async updateEvent(id: string, patch: Partial<ScheduleEvent>): Promise<WriteOutcome<EventForm>> {
      if (!findEvent(id)) return notFound;
      schedule().updateEvent(id, storedInstants(patch, EVENT_INSTANTS));
      const after = findEvent(id);
      return after ? ok(eventForm(after)) : notFound;
    },

    async deleteEvent(id: string): Promise<WriteOutcome<EventForm>> {
      const before = findEvent(id);
      if (!before) return notFound;
      schedule().deleteEvent(id);
      // The event exactly as stored (its saved JSON, no empty keys) rides along, for an undo that
      // puts back this very record.
      return findEvent(id) ? notFound : ok(eventForm(before), { stored: JSON.parse(JSON.stringify(before)) });
    },

    /** Puts a deleted event back as it was stored, unless its id is there again. */
    async restoreEvent(event: ScheduleEvent): Promise<WriteOutcome<EventForm>> {
      const changed = schedule().restoreEventExact(event);
      const after = findEvent(event.id);
      return after ? ok(eventForm(after), { changed }) : notWritten;
    },

    async createTodo(draft: Draft): Promise<WriteOutcome<TodoForm>> {
      const id = addDraft(draft, 'todo');
      const created = findTodo(id);
      return created ? ok(todoForm(created)) : notWritten;
    },

    async updateTodo(id: string, patch: Partial<Todo>): Promise<WriteOutcome<TodoForm>> {
      if (!findTodo(id)) return notFound;
      schedule().updateTodo(id, storedInstants(patch, TODO_INSTANTS));
      const after = findTodo(id);
      return after ? ok(todoForm(after)) : notFound;
    },

    async completeTodo(id: string): Promise<WriteOutcome<TodoForm>> {
      const open = schedule().todos.find((t) => t.id === id);
      if (!open) return notFound;
      if (!open.done) schedule().updateTodo(id, { done: true, doneAt: nowIso() });
      const after = schedule().todos.find((t) => t.id === id);
      // changed false: it was done already, and an undo must not reopen it.
      return after ? ok(todoForm(after), { changed: !open.done }) : notFound;
    },

    async deleteTodo(id: string): Promise<WriteOutcome<TodoForm>> {
      const before = findTodo(id);
      if (!before) return notFound;
      // changed false: it was in the trash already, and an undo must not restore it.
      const open = schedule().todos.some((t) => t.id === id);
      if (open) schedule().deleteTodo(id, { silent: true });
      return ok(todoForm(findTodo(id) ?? before), { changed: open });
    },

    async restoreTodo(id: string): Promise<WriteOutcome<TodoForm>> {
      if (!findTodo(id)) return notFound;
      schedule().restoreTodo(id);
      const after = findTodo(id);
      return after ? ok(todoForm(after)) : notFound;
    },

    // Goals and habits

    async listGoals(): Promise<GoalView[]> {
      return goals().goals.filter((g) => !g.archivedAt).map(goalView);
    },

    async listHabits(): Promise<HabitView[]> {
      return goals().habits.filter((h) => !h.archivedAt).map(habitView);
    },

    async createGoal(fields: { title: string; note?: string; targetAt?: string; targetNote?: string }): Promise<WriteOutcome<GoalView>> {
      const id = goals().addGoal({ ...fields });
      if (!id) return { ok: false, why: 'no-target' };
      const created = findGoal(id);
      return created ? ok(goalView(created)) : notWritten;
    },

    async updateGoal(id: string, patch: Partial<Goal>): Promise<WriteOutcome<GoalView>> {
      if (!findGoal(id)) return notFound;
      goals().updateGoal(id, patch);
      const after = findGoal(id);
      return after ? ok(goalView(after)) : notFound;
    },

    async createHabit(fields: { title: string; note?: string; cadence: Habit['cadence'] }): Promise<WriteOutcome<HabitView>> {
      const id = goals().addHabit({ ...fields, checkIns: [] });
      const created = id ? findHabit(id) : undefined;
      return created ? ok(habitView(created)) : notFound;
    },

    async checkInHabit(id: string, day?: string): Promise<WriteOutcome<HabitView>> {
      const before = findHabit(id);
      if (!before) return notFound;
      const count = (before.checkIns ?? []).length;
      const wrote = goals().checkIn(id, day);
      const after = findHabit(id) ?? before;
      return ok(habitView(after), { wrote, changed: (after.checkIns ?? []).length !== count });
    },

    async undoCheckInHabit(id: string, day?: string): Promise<WriteOutcome<HabitView>> {
      const before = findHabit(id);
      if (!before) return notFound;
      const count = (before.checkIns ?? []).length;
      const undone = goals().undoCheckIn(id, day);
      const after = findHabit(id) ?? before;
      return ok(habitView(after), { undone, changed: (after.checkIns ?? []).length !== count });
    },

    async removeGoalOrHabit(kind: 'goal' | 'habit', id: string): Promise<WriteOutcome<GoalView | HabitView>> {
      const before = kind === 'goal' ? findGoal(id) : findHabit(id);
      if (!before) return notFound;
      const view = kind === 'goal' ? goalView(before as Goal) : habitView(before as Habit);
      goals().remove(kind, id);
      return ok(view);
    },

    async restoreGoalOrHabit(kind: 'goal' | 'habit', id: string): Promise<WriteOutcome<GoalView | HabitView>> {
      const trash = kind === 'goal' ? goals().goalTrash : goals().habitTrash;
      if (!trash.some((r) => r.id === id)) return notFound;
      goals().restore(kind, id);
      const after = kind === 'goal' ? findGoal(id) : findHabit(id);
      if (!after) return notFound;
      return ok(kind === 'goal' ? goalView(after as Goal) : habitView(after as Habit));
    },

    // Focus

    async focusStats(query: FocusQuery): Promise<FocusStats> {
      const f = focus();
      const now = stores.now();
      const today = dayKey(now);
      const from = query.kind === 'today' ? today : query.from;
      const to = query.kind === 'today' ? today : query.to;
      const inRange = focusRecordsBetween(f.records, from, to, now);
      const totals = focusTotals(inRange, now);
      const split = focusByTodo(inRange, now);
      return {
        totalMinutes: totals.minutes,
        pomodoros: totals.pomodoros,
        byTodo: split.rows.map((row) => ({
          title: schedule().todos.find((t) => t.id === row.todoId)?.title ?? DELETED_TODO_TITLE,
          minutes: row.minutes,
        })),
        unlinked: split.loose,
        lastDay: lastFocusDay(f.records, now),
      };
    },

    // Time slots

    async listSlots(day: string): Promise<SlotRow[]> {
      const key = dayKey(day);
      return slotRows(byStart(schedule().slots.filter((s) => dayKey(s.startAt) === key)));
    },

    async listSlotsRange(from: string, to: string): Promise<SlotRow[]> {
      const start = localMidnight(new Date(`${from}T00:00:00`).getTime()).getTime();
      const end = localMidnight(new Date(`${to}T00:00:00`).getTime(), 1).getTime();
      const slots = schedule().slots.filter((s) => {
        const at = instantMs(s.startAt);
        return at >= start && at < end;
      });
      return slotRows(byStart(slots));
    },

    async createSlot(todoId: string, startAt: string, endAt: string): Promise<string> {
      return schedule().addSlot(todoId, stored(startAt) as string, stored(endAt) as string, 'agent');
    },

    async updateSlot(id: string, patch: Partial<Pick<TimeSlot, 'startAt' | 'endAt' | 'done'>>): Promise<WriteOutcome<SlotForm>> {
      if (!findSlot(id)) return notFound;
      schedule().updateSlot(id, storedInstants(patch, EVENT_INSTANTS));
      const after = findSlot(id);
      return after ? ok(slotForm(after)) : notFound;
    },

    async deleteSlot(id: string): Promise<WriteOutcome<SlotForm>> {
      const before = findSlot(id);
      if (!before) return notFound;
      schedule().deleteSlot(id);
      return findSlot(id) ? notFound : ok(slotForm(before));
    },

    async clearSlots(day: string): Promise<number> {
      return schedule().clearSlotsOn(day, 'agent');
    },

    async restoreSlots(slots: readonly TimeSlot[]): Promise<number> {
      return schedule().restoreSlots(slots);
    },

    // Reminders

    async setReminder(draft: Draft): Promise<string> {
      return addDraft(draft, 'event', { remindBeforeMin: 0 });
    },

    async snoozeReminder(id: string, minutes: number) {
      const item = resolveReminder(id);
      if (!item) return { ok: false as const };
      const result = reminders().snooze(item.id, minutes, true);
      const after = reminders().items.find((i) => i.id === item.id);
      if (after?.state !== 'snoozed' || result === null || result === undefined) {
        return { ok: true as const, collected: true as const, note: after?.note || item.note || REMINDER_GONE_TEXT };
      }
      return { ok: true as const, minutes: result };
    },

    async cancelReminder(id: string): Promise<boolean> {
      const item = resolveReminder(id);
      if (!item) return false;
      reminders().dismiss(item.id, '已取消');
      return true;
    },

    async restoreReminder(id: string): Promise<boolean> {
      const items = reminders().items;
      const today = dayKey(stores.now());
      const item = items.find((i) => i.id === id) ?? items.find((i) => i.refId === id && i.id.endsWith(today));
      return item ? reminders().restore(item.id) : false;
    },

    // Memory

    async searchMemory(query: string, count: number): Promise<MemoryHit[]> {
      const q = (query ?? '').trim();
      return memory()
        .facts.filter((f) => !q || f.text.includes(q))
        .slice(0, Math.max(0, count))
        .map((f) => {
          const hit: MemoryHit = { id: f.id, text: f.text, at: f.source?.at ?? f.createdAt };
          if (f.source?.kind) hit.kind = f.source.kind;
          return hit;
        });
    },

    async countMemory(): Promise<number> {
      return memory().facts.length;
    },

    /** The new fact, or not-written when the store added nothing (blank text, a store that cannot save). */
    async addMemory(text: string, kind?: 'observed' | 'said'): Promise<WriteOutcome<MemoryFact>> {
      const id = memory().add(text, kind ? { source: { at: nowIso(), kind } } : {});
      const fact = id ? memory().facts.find((f) => f.id === id) : undefined;
      return fact ? ok({ ...fact }) : notWritten;
    },

    async updateMemory(id: string, text: string): Promise<WriteOutcome<MemoryFact>> {
      if (!memory().facts.some((f) => f.id === id)) return notFound;
      memory().update(id, text);
      const after = memory().facts.find((f) => f.id === id);
      return after ? ok({ ...after }) : notFound;
    },

    async deleteMemory(id: string): Promise<WriteOutcome<MemoryFact>> {
      const before = memory().facts.find((f) => f.id === id);
      if (!before) return notFound;
      memory().remove(id);
      return ok({ ...before });
    },

    async getMemory(id: string) {
      const fact = memory().facts.find((f) => f.id === id);
      return fact ? { id: fact.id, text: fact.text, snapshot: structuredClone(fact) } : null;
    },
  };
}

export type StoreRepo = ReturnType<typeof storeRepo>;
