// Runs the click rule against the store and says what happened in a toast. The same rule serves
// the habit card, its week row and the schedule's today bar.
import type { MouseEvent } from 'react';
import { nowMs } from '../schedule/clock';
import { dayKey } from '../schedule/records';
import { pushToast } from '../undo/toasts';
import { habitTimesPerDay, type Habit } from './goals';
import { habitClickAction, monthDayText, periodFullText } from './habits';
import { useGoals } from './useGoals';

export type HabitClickPlace = 'today' | 'week';

/** "Ctrl or Cmd" held; a right click counts as held whatever the keys. */
export function clickModifier(event: Pick<MouseEvent, 'ctrlKey' | 'metaKey' | 'type'>): boolean {
  return event.type === 'contextmenu' || event.ctrlKey || event.metaKey;
}

export function runHabitClick(habit: Habit, day: string, modifier: boolean, place: HabitClickPlace): void {
  const store = useGoals.getState();
  const action = habitClickAction(habit, day, modifier);
  if (action === 'add') {
    store.checkIn(habit.id, day);
  } else if (action === 'minus') {
    store.undoCheckIn(habit.id, day);
    if (day > dayKey(nowMs())) {
      pushToast({
        text: `已取消 ${monthDayText(day)} 那次打卡`,
        icon: 'bell',
        ttl: 12_000,
        actions: [{ label: '撤销', undo: true, onAction: () => useGoals.getState().checkIn(habit.id, day, { restore: true }) }],
      });
    }
  } else if (action === 'full') {
    const n = habitTimesPerDay(habit);
    const where = place === 'week' ? `${monthDayText(day)} ` : '今天';
    pushToast({ text: `${where}已打满 ${n} 次;Ctrl+点一下减一次`, icon: 'bell', ttl: 6000 });
  } else if (action === 'periodFull') {
    pushToast({ text: periodFullText(habit.cadence.per, habit.cadence.times), icon: 'bell', ttl: 6000 });
  }
}
