// Captures: a draft from the quick add, the mini bar or the assistant becomes a to-do or an event,
// and the mini bar can take back what it just created (or put a taken-back to-do in again).
import { track } from '../../usage/telemetry';
import type { Draft } from '../draft';
import {
  getDefaultLead,
  newItemId,
  reserveItemIds,
  todayAt,
  type ActivityEntry,
  type DraftSource,
  type ScheduleEvent,
  type Todo,
} from '../records';
import { compact, instant, notFound, nowIso, startOfLocalDay, type ScheduleContext, type ScheduleLists } from './context';

export interface DraftActions {
  addDraft(draft: Draft, source?: DraftSource): string;
  undoCreateEvent(id: string): ScheduleEvent | undefined;
  undoCreateTodo(id: string): Todo | undefined;
  restoreTodoExact(todo: Todo): void;
  restoreEventExact(event: ScheduleEvent): boolean;
}

function activityFor(source: DraftSource | undefined): ActivityEntry[] {
  const text = source?.kind === 'chat' ? '由对话创建' : source?.kind === 'mini' ? '由迷你条创建' : '创建';
  return [{ at: nowIso(), text }];
}

export function draftActions({ get, assertWritable, commit }: ScheduleContext): DraftActions {
  /** Takes a record just created back out of its list, without a toast; undefined when it is gone. */
  function takeBack<K extends 'events' | 'todos'>(list: K, id: string, missing: () => void): ScheduleLists[K][number] | undefined {
    const records: ScheduleLists[K][number][] = get()[list];
    const removed = records.find((r) => r.id === id);
    if (!removed) {
      missing();
      return undefined;
    }
    commit({ [list]: records.filter((r) => r.id !== id) });
    return removed;
  }

  return {
    addDraft(draft, source) {
      assertWritable('addDraft');
      const id = newItemId();
      track('schedule_created', { kind: draft.kind ?? 'event', from: source?.kind ?? 'ui' });
      const activity = activityFor(source);
      if (draft.kind === 'todo') {
        const todo: Todo = compact({
          id,
          title: draft.title,
          dueAt: draft.dueAt ? instant(draft.dueAt) : undefined,
          priority: draft.priority ?? 'mid',
          done: false,
          note: draft.note,
          source,
          activity,
          allDay: draft.allDay ? true : undefined,
        });
        if (draft.goalId) todo.goalId = draft.goalId;
        commit({ todos: [todo, ...get().todos] });
        return id;
      }
      let startAt = draft.startAt ? instant(draft.startAt) : todayAt(20);
      if (draft.allDay) startAt = startOfLocalDay(startAt);
      const event: ScheduleEvent = compact({
        id,
        title: draft.title,
        startAt,
        endAt: draft.endAt ? instant(draft.endAt) : undefined,
        location: draft.location,
        remindBeforeMin: draft.remindBeforeMin ?? getDefaultLead(),
        repeat: draft.repeat ?? 'none',
        repeatCustom: draft.repeatCustom,
        url: draft.url ? draft.url : undefined,
        note: draft.note,
        source,
        activity,
        allDay: draft.allDay ? true : undefined,
      });
      commit({ events: [...get().events, event] });
      return id;
    },

    undoCreateEvent(id) {
      assertWritable('undoCreateEvent');
      return takeBack('events', id, () => console.warn(`[schedule] undoCreateEvent: 找不到日程 ${id} —— 这一次什么都没做`));
    },

    undoCreateTodo(id) {
      assertWritable('undoCreateTodo');
      return takeBack('todos', id, () => notFound('undoCreateTodo', id));
    },

    restoreTodoExact(todo) {
      assertWritable('restoreTodoExact');
      const { todos } = get();
      if (todos.some((t) => t.id === todo.id)) return;
      reserveItemIds([todo.id]);
      commit({ todos: [todo, ...todos] });
    },

    restoreEventExact(event) {
      assertWritable('restoreEventExact');
      const { events } = get();
      // Already there (an undo ran twice, from the toast and from the card): nothing to add.
      if (events.some((e) => e.id === event.id)) return false;
      reserveItemIds([event.id]);
      commit({ events: [...events, event] });
      return true;
    },
  };
}
