// Goals and habits with a trash for each, one kv document "goals". The store reads it once; before
// that read and after a failed one it saves nothing, and the actions that create a record say so
// by returning null instead of an id.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { nowMs } from '../schedule/clock';
import { createIdSource } from '../schedule/ids';
import { dayKey, type DayInput, type Todo } from '../schedule/records';
import { useSchedule } from '../schedule/useSchedule';
import { refusedBeforeRead, storedList, storedObject } from '../storage/documents';
import { registerStoreFlush } from '../storage/flushStores';
import type { KvRepo } from '../storage/kvRepo';
import { openRepo } from '../storage/openRepo';
import { serialWriter } from '../storage/serialWriter';
import { pushToast, useToasts } from '../undo/toasts';
import { goalProblem, habitPeriodProgress, liveGoalsAmong, compareManualRank, recordLabel, type Goal, type Habit } from './goals';

export * from './goals';

export const GOALS_KEY = 'goals';
export const GOALS_LABEL = '目标';

export interface GoalsDocument {
  goals: Goal[];
  goalTrash: Goal[];
  habits: Habit[];
  habitTrash: Habit[];
}

export type RecordKind = 'goal' | 'habit';
export type CheckInResult = 'future' | 'not-found' | 'satisfied' | 'wrote';
export type UndoCheckInResult = 'undone' | 'nothing-there' | 'not-found';
export type GoalFields = Omit<Goal, 'id' | 'createdAt' | 'deletedAt'>;
export type HabitFields = Omit<Habit, 'id' | 'createdAt' | 'deletedAt'>;

export interface GoalsState extends GoalsDocument {
  hydrated: boolean;
  /** The read failed: nothing is saved until the page is loaded again. */
  readOnly: boolean;
  /** A title handed from the goals page to the habit form. */
  habitDraft: string | null;

  hydrate(): Promise<void>;
  takeHabitDraft(): string | null;
  /** The new goal's id; null when it has a problem or the store cannot save. */
  addGoal(fields: GoalFields): string | null;
  updateGoal(id: string, patch: Partial<Goal>): void;
  reorderGoal(id: string, beforeId: string | null): void;
  /** The new habit's id; null when the store cannot save. */
  addHabit(fields: HabitFields): string | null;
  updateHabit(id: string, patch: Partial<Habit>): void;
  undoCreate(kind: RecordKind, id: string): void;
  checkIn(habitId: string, day?: DayInput, options?: { restore?: boolean }): CheckInResult;
  undoCheckIn(habitId: string, day?: DayInput): UndoCheckInResult;
  remove(kind: RecordKind, id: string): void;
  restore(kind: RecordKind, id: string): void;
  purge(kind: RecordKind, id: string): void;
  applySync(document: Partial<GoalsDocument>): Promise<void>;
  /** Saves the document now and waits for it. */
  flushGoals(): Promise<void>;
  /** Resolves once every save queued so far has finished. */
  writesSettled(): Promise<void>;
}

export type GoalsStore = UseBoundStore<StoreApi<GoalsState>>;

export interface GoalsDeps {
  repo: () => Promise<KvRepo>;
  /** The schedule's to-dos, which decide whether a goal is achieved. */
  todos: () => readonly Todo[];
}

const LISTS = { goal: ['goals', 'goalTrash'], habit: ['habits', 'habitTrash'] } as const;

function readDocument(value: unknown): GoalsDocument | null {
  const doc = storedObject<Partial<Record<keyof GoalsDocument, unknown>>>(value, GOALS_KEY);
  if (!doc) return null;
  return {
    goals: storedList(doc.goals, 'goals.goals'),
    goalTrash: storedList(doc.goalTrash, 'goals.goalTrash'),
    habits: storedList(doc.habits, 'goals.habits'),
    habitTrash: storedList(doc.habitTrash, 'goals.habitTrash'),
  };
}

function idsOf(doc: Partial<GoalsDocument>): unknown[] {
  return [...(doc.goals ?? []), ...(doc.goalTrash ?? []), ...(doc.habits ?? []), ...(doc.habitTrash ?? [])].map((r) => r?.id);
}

function withoutKey<T extends object>(record: T, key: keyof T): T {
  const copy = { ...record };
  delete copy[key];
  return copy;
}

export function createGoalsStore(deps: GoalsDeps): GoalsStore {
  const ids = createIdSource(['g', 'h']);
  let hydrating: Promise<void> | null = null;

  return create<GoalsState>()((set, get) => {
    const writer = serialWriter(async (doc: GoalsDocument, hydrated: boolean) => {
      if (!hydrated) return refusedBeforeRead('goals');
      try {
        await (await deps.repo()).set(GOALS_KEY, doc);
      } catch (error) {
        console.error('[goals] 目标保存失败', error);
        throw error;
      }
    }, GOALS_LABEL);

    const save = () => {
      const { goals, goalTrash, habits, habitTrash, hydrated } = get();
      return writer.run({ goals, goalTrash, habits, habitTrash }, hydrated);
    };
    const commit = (patch: Partial<GoalsDocument>) => {
      set(patch);
      save().catch(() => undefined);
    };

    const now = () => new Date(nowMs()).toISOString();
    const live = (): Goal[] => liveGoalsAmong(get().goals, deps.todos());

    function canCreate(): boolean {
      if (get().hydrated) return true;
      refusedBeforeRead('goals');
      return false;
    }

    function patchHabit(id: string, edit: (h: Habit) => Habit): boolean {
      const { habits } = get();
      const index = habits.findIndex((h) => h.id === id);
      if (index < 0) return false;
      const next = habits.slice();
      next[index] = edit(habits[index]);
      commit({ habits: next });
      return true;
    }

    return {
      goals: [],
      goalTrash: [],
      habits: [],
      habitTrash: [],
      hydrated: false,
      readOnly: false,
      habitDraft: null,

      hydrate() {
        if (get().hydrated || get().readOnly) return Promise.resolve();
        hydrating ??= (async () => {
          let doc: GoalsDocument | null;
          try {
            doc = readDocument(await (await deps.repo()).get(GOALS_KEY));
          } catch (error) {
            console.error('[goals] 读取失败,本次进入只读', error);
            set({ readOnly: true });
            return;
          }
          if (doc) ids.reserve(idsOf(doc));
          set({ ...(doc ?? {}), hydrated: true });
          if (!doc) await save().catch(() => undefined);
        })().finally(() => {
          hydrating = null;
        });
        return hydrating;
      },

      takeHabitDraft() {
        const draft = get().habitDraft;
        set({ habitDraft: null });
        return draft;
      },

      addGoal(fields) {
        if (goalProblem(fields) || !canCreate()) return null;
        const goal: Goal = { ...fields, id: ids.next('g'), createdAt: now() };
        commit({ goals: [goal, ...get().goals] });
        return goal.id;
      },

      updateGoal(id, patch) {
        commit({ goals: get().goals.map((g) => (g.id === id ? { ...g, ...patch } : g)) });
      },

      reorderGoal(id, beforeId) {
        if (!get().goals.some((g) => g.id === id)) return;
        const order = [...live()].sort(compareManualRank);
        const moving = order.find((g) => g.id === id);
        if (!moving) return;
        const rest = order.filter((g) => g.id !== id);
        const at = beforeId === null ? -1 : rest.findIndex((g) => g.id === beforeId);
        const next = at < 0 ? [...rest, moving] : [...rest.slice(0, at), moving, ...rest.slice(at)];
        if (next.every((g, i) => g === order[i])) return;
        const rank = new Map(next.map((g, i) => [g.id, i]));
        commit({ goals: get().goals.map((g) => (rank.has(g.id) ? { ...g, manualRank: rank.get(g.id)! } : g)) });
      },

      addHabit(fields) {
        if (!canCreate()) return null;
        const habit: Habit = { ...fields, id: ids.next('h'), createdAt: now() };
        commit({ habits: [...get().habits, habit] });
        return habit.id;
      },

      updateHabit(id, patch) {
        patchHabit(id, (h) => ({ ...h, ...patch }));
      },

      undoCreate(kind, id) {
        if (kind === 'habit') {
          const habit = get().habits.find((h) => h.id === id);
          if (habit?.checkIns?.length) return get().remove('habit', id);
        }
        const [list] = LISTS[kind];
        const records = get()[list] as Array<Goal | Habit>;
        if (!records.some((r) => r.id === id)) return;
        commit({ [list]: records.filter((r) => r.id !== id) });
      },

      checkIn(habitId, day = nowMs(), options = {}) {
        const key = dayKey(day);
        if (!options.restore && key > dayKey(nowMs())) return 'future';
        const habit = get().habits.find((h) => h.id === habitId);
        if (!habit) return 'not-found';
        if (!options.restore && habitPeriodProgress(habit, key).satisfied) return 'satisfied';
        patchHabit(habitId, (h) => ({ ...h, checkIns: [...(h.checkIns ?? []), key].sort() }));
        return 'wrote';
      },

      undoCheckIn(habitId, day = nowMs()) {
        const key = dayKey(day);
        const habit = get().habits.find((h) => h.id === habitId);
        if (!habit) return 'not-found';
        const sorted = [...(habit.checkIns ?? [])].sort();
        const at = sorted.lastIndexOf(key);
        if (at < 0) return 'nothing-there';
        sorted.splice(at, 1);
        patchHabit(habitId, (h) => ({ ...h, checkIns: sorted }));
        return 'undone';
      },

      remove(kind, id) {
        const [list, trash] = LISTS[kind];
        const records = get()[list] as Array<Goal | Habit>;
        const record = records.find((r) => r.id === id);
        if (!record) return;
        commit({
          [list]: records.filter((r) => r.id !== id),
          [trash]: [{ ...record, deletedAt: now() }, ...(get()[trash] as Array<Goal | Habit>)],
        });
        pushToast({
          text: `${recordLabel(record)}删了`,
          icon: 'undo',
          key: `remove:${kind}:${id}`,
          actions: [{ label: '撤销', undo: true, onAction: () => get().restore(kind, id) }],
        });
      },

      restore(kind, id) {
        const [list, trash] = LISTS[kind];
        const trashed = get()[trash] as Array<Goal | Habit>;
        const record = trashed.find((r) => r.id === id);
        if (!record) return;
        commit({
          [trash]: trashed.filter((r) => r.id !== id),
          [list]: [withoutKey(record, 'deletedAt'), ...(get()[list] as Array<Goal | Habit>)],
        });
        useToasts.getState().dismissKey(`remove:${kind}:${id}`);
      },

      purge(kind, id) {
        const [, trash] = LISTS[kind];
        const trashed = get()[trash] as Array<Goal | Habit>;
        const record = trashed.find((r) => r.id === id);
        if (!record) return;
        commit({ [trash]: trashed.filter((r) => r.id !== id) });
        useToasts.getState().dismissKey(`remove:${kind}:${id}`);
        pushToast({
          text: `${recordLabel(record)}已从垃圾箱删掉`,
          icon: 'undo',
          key: `purge:${kind}:${id}`,
          actions: [
            {
              label: '撤销',
              undo: true,
              onAction: () => {
                const current = get()[trash] as Array<Goal | Habit>;
                if (current.some((r) => r.id === id)) return;
                ids.reserve([id]);
                commit({ [trash]: [record, ...current] });
              },
            },
          ],
        });
      },

      async applySync(document) {
        ids.reserve(idsOf(document));
        set({
          goals: document.goals ?? [],
          goalTrash: document.goalTrash ?? [],
          habits: document.habits ?? [],
          habitTrash: document.habitTrash ?? [],
        });
        await save();
      },

      async flushGoals() {
        if (!get().hydrated) throw new Error(get().readOnly ? '目标读取失败,这次不会保存' : '目标还没读完,这次没有保存');
        await save();
      },

      writesSettled() {
        return writer.settled();
      },
    };
  });
}

/** The goals and habits of this page. */
export const useGoals = createGoalsStore({ repo: openRepo, todos: () => useSchedule.getState().todos });

/** The live goals, judged against the schedule's current to-dos. */
export function liveGoals(goals: readonly Goal[]): Goal[] {
  return liveGoalsAmong(goals, useSchedule.getState().todos);
}

export function flushGoals(): Promise<void> {
  return useGoals.getState().flushGoals();
}

registerStoreFlush('goals', flushGoals);
