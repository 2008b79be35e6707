// Event actions: edit, move, time, done and skipped occurrences, delete; each change worth
// regretting shows a toast with its undo.
import dayjs from 'dayjs';
import { dayKey, type DayInput, type ScheduleEvent } from '../records';
import { compact, instant, ms, notFound, startOfLocalDay, toast, without, type Instant, type ScheduleContext } from './context';

export interface EventActions {
  updateEvent(id: string, patch: Partial<ScheduleEvent>): void;
  moveEvent(id: string, start: Instant): void;
  /** Puts an event or a to-do (`kind`) at a time, as a drop on the calendar does. */
  setItemTime(kind: string, id: string, start: Instant): void;
  toggleEventDone(id: string, day: DayInput): void;
  skipOccurrence(id: string, day: DayInput): void;
  deleteEvent(id: string): void;
}

const HOUR_MS = 60 * 60_000;

export function eventActions(ctx: ScheduleContext): EventActions {
  const { get, assertWritable, commit, patchEvent, findTodo, patchTodoAnywhere } = ctx;
  return {
    updateEvent(id, patch) {
      assertWritable('updateEvent');
      patchEvent(id, (e) => {
        const next = { ...e, ...patch };
        if (next.allDay && next.startAt !== startOfLocalDay(next.startAt)) next.startAt = startOfLocalDay(next.startAt);
        return next;
      });
    },

    moveEvent(id, start) {
      assertWritable('moveEvent');
      const event = get().events.find((e) => e.id === id);
      const startAt = instant(start);
      if (!event || ms(event.startAt) === ms(startAt)) return;
      const before = { startAt: event.startAt, endAt: event.endAt };
      const duration = ms(event.endAt) - ms(event.startAt);
      patchEvent(id, (e) => {
        const next = without({ ...e, startAt }, 'endAt');
        if (Number.isFinite(duration) && duration !== 0) next.endAt = new Date(ms(startAt) + duration).toISOString();
        return next;
      });
      toast(`「${event.title}」已移到 ${dayjs(startAt).format('M月D日(ddd)HH:mm')}`, 'check', () => {
        patchEvent(id, (e) => compact({ ...e, ...before }));
      });
    },

    setItemTime(kind, id, start) {
      assertWritable('setItemTime');
      const at = instant(start);
      const label = `${dayjs(at).format('M月D日 HH:mm')}`;
      if (kind === 'event') {
        const event = get().events.find((e) => e.id === id);
        if (!event) return;
        const before = { startAt: event.startAt, endAt: event.endAt, allDay: event.allDay };
        const duration = event.endAt && !event.allDay ? ms(event.endAt) - ms(event.startAt) : HOUR_MS;
        const length = Number.isFinite(duration) ? duration : HOUR_MS;
        patchEvent(id, (e) => ({ ...e, startAt: at, endAt: new Date(ms(at) + length).toISOString(), allDay: false }));
        toast(`「${event.title}」定在 ${label}`, 'check', () => {
          patchEvent(id, (e) => compact({ ...e, ...before }));
        });
        return;
      }
      const found = findTodo(id);
      if (!found) return notFound('setItemTime', id);
      const { todo } = found;
      const before = { dueAt: todo.dueAt, endAt: todo.endAt, allDay: todo.allDay };
      const block = todo.dueAt && todo.endAt ? ms(todo.endAt) - ms(todo.dueAt) : NaN;
      patchTodoAnywhere(id, (t) => {
        const next = without({ ...t, dueAt: at, allDay: false }, 'endAt');
        if (Number.isFinite(block)) next.endAt = new Date(ms(at) + block).toISOString();
        return next;
      });
      toast(`「${todo.title}」定在 ${label}`, 'check', () => {
        patchTodoAnywhere(id, (t) => compact({ ...t, ...before }));
      });
    },

    toggleEventDone(id, day) {
      assertWritable('toggleEventDone');
      const key = dayKey(day);
      const event = get().events.find((e) => e.id === id);
      if (!event) return;
      const wasDone = !!event.doneOn?.includes(key);
      const toggle = () =>
        patchEvent(id, (e) => {
          const doneOn = e.doneOn ?? [];
          return { ...e, doneOn: doneOn.includes(key) ? doneOn.filter((d) => d !== key) : [...doneOn, key] };
        });
      toggle();
      if (!wasDone) toast(`已完成「${event.title || '这条日程'}」`, 'check', toggle);
    },

    skipOccurrence(id, day) {
      assertWritable('skipOccurrence');
      const key = dayKey(day);
      const event = get().events.find((e) => e.id === id);
      if (!event || event.skippedOn?.includes(key)) return;
      patchEvent(id, (e) => ({ ...e, skippedOn: [...(e.skippedOn ?? []), key] }));
      toast(`已跳过 ${dayjs(key).format('M月D日')} 的「${event.title}」`, 'undo', () => {
        patchEvent(id, (e) => ({ ...e, skippedOn: (e.skippedOn ?? []).filter((d) => d !== key) }));
      });
    },

    deleteEvent(id) {
      assertWritable('deleteEvent');
      const { events } = get();
      const removed = events.find((e) => e.id === id);
      if (!removed) return;
      commit({ events: events.filter((e) => e.id !== id) });
      toast(`已删除「${removed.title}」`, 'undo', () => {
        if (get().events.some((e) => e.id === id)) return;
        commit({ events: [...get().events, removed] });
      });
    },
  };
}
