// The strip of today's open habits on the schedule's day view: check in without leaving the
// schedule. A habit record this version cannot read is neither offered nor counted, so one odd
// record from sync cannot take the schedule page down.
import { Check } from 'lucide-react';
import type { MouseEvent } from 'react';
import { nowMs } from '../schedule/clock';
import { dayKey } from '../schedule/records';
import { habitOpenToday, isHabitReadable, type Habit } from './goals';
import { clickModifier, runHabitClick } from './habitClicks';
import { habitChipProgress } from './habits';
import { useGoals } from './useGoals';

function HabitChip({ habit, today }: { habit: Habit; today: string }) {
  const click = (event: MouseEvent) => {
    if (event.type === 'contextmenu') event.preventDefault();
    runHabitClick(habit, today, clickModifier(event), 'today');
  };
  const progress = habitChipProgress(habit, today);
  return (
    <button
      type="button"
      data-testid="habit-chip"
      data-habit={habit.id}
      onClick={click}
      onContextMenu={click}
      className="t-fast flex h-7 shrink-0 items-center gap-1.5 rounded-full border border-line bg-bg px-2.5 text-[12px] text-ink hover:border-success hover:bg-success-soft"
    >
      <span aria-hidden="true" className="h-3.5 w-3.5 rounded-[4px] border border-line-control" />
      <span className="max-w-[160px] truncate">{habit.title}</span>
      {progress && <span className="tabular-nums text-faint">{progress}</span>}
    </button>
  );
}

export function HabitBar() {
  const habits = useGoals((s) => s.habits);
  const readable = habits.filter((h) => !h.archivedAt && !h.deletedAt && isHabitReadable(h));
  if (readable.length === 0) return null;
  const today = dayKey(nowMs());
  const open = readable.filter((h) => habitOpenToday(h, today));
  return (
    <div data-testid="habit-bar" className="flex h-10 shrink-0 items-center gap-2 border-b border-line bg-panel px-3.5">
      {open.length > 0 ? (
        <>
          <span className="shrink-0 text-[12px] text-faint">今天要打的卡</span>
          <div className="flex min-w-0 flex-1 items-center gap-1.5 overflow-x-auto">
            {open.map((h) => (
              <HabitChip key={h.id} habit={h} today={today} />
            ))}
          </div>
        </>
      ) : (
        <span data-testid="habit-bar-done" className="flex flex-1 items-center gap-1.5 text-[12px] text-success-ink">
          <Check aria-hidden="true" size={14} />
          今天的都齐了
        </span>
      )}
      <span className="shrink-0 text-[11px] text-faint">{readable.length} 个习惯</span>
    </div>
  );
}
