// Time slots: blocks of a day set aside for a to-do, made by hand or by the assistant (`by`).
import { dayKey, newItemId, reserveItemIds, type DayInput, type TimeSlot } from '../records';
import { instant, replaceAt, type Instant, type ScheduleContext } from './context';

export interface SlotActions {
  addSlot(todoId: string, start: Instant, end: Instant, by?: TimeSlot['by']): string;
  updateSlot(id: string, patch: Partial<TimeSlot>): void;
  deleteSlot(id: string): void;
  /** Puts back the given slots whose ids are not present; returns how many came back. */
  restoreSlots(slots: readonly TimeSlot[]): number;
  /** Removes the day's slots made by `by` (every maker for null); returns how many went. */
  clearSlotsOn(day: DayInput, by?: TimeSlot['by'] | null): number;
}

export function slotActions({ get, assertWritable, commit }: ScheduleContext): SlotActions {
  return {
    addSlot(todoId, start, end, by = 'manual') {
      assertWritable('addSlot');
      const id = newItemId();
      commit({ slots: [...get().slots, { id, todoId, startAt: instant(start), endAt: instant(end), by }] });
      return id;
    },

    updateSlot(id, patch) {
      assertWritable('updateSlot');
      const { slots } = get();
      const index = slots.findIndex((s) => s.id === id);
      if (index < 0) return;
      commit({ slots: replaceAt(slots, index, { ...slots[index], ...patch }) });
    },

    deleteSlot(id) {
      assertWritable('deleteSlot');
      const { slots } = get();
      if (!slots.some((s) => s.id === id)) return;
      commit({ slots: slots.filter((s) => s.id !== id) });
    },

    restoreSlots(restored) {
      assertWritable('restoreSlots');
      const { slots } = get();
      const present = new Set(slots.map((s) => s.id));
      const added = restored.filter((s) => s.id && !present.has(s.id) && present.add(s.id));
      if (added.length === 0) return 0;
      reserveItemIds(added.map((s) => s.id));
      commit({ slots: [...slots, ...added] });
      return added.length;
    },

    clearSlotsOn(day, by = 'agent') {
      assertWritable('clearSlotsOn');
      const key = dayKey(day);
      const { slots } = get();
      const kept = slots.filter((s) => !(dayKey(s.startAt) === key && (!by || s.by === by)));
      const removed = slots.length - kept.length;
      if (removed === 0) return 0;
      commit({ slots: kept });
      return removed;
    },
  };
}
