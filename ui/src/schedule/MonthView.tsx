// The month view: six weeks of day cells with up to two items each, a thin bar for the events
// that repeat every day or weekday, and the count of the rest; a double click opens the day.
import { useMemo } from 'react';
import { weekdayHeads } from '../kit/calendar';
import dayjs from 'dayjs';
import { useNowTick } from './gridGestures';
import { monthCells } from './monthCells';
import type { Selection } from './picks';
import { useSchedule } from './useSchedule';

export interface MonthViewProps {
  anchor: string;
  sel: Selection | null;
  onOpen: (kind: 'event' | 'todo', id: string, day: string) => void;
  onPickDay: (day: string) => void;
}

export function MonthView({ anchor, sel, onOpen, onPickDay }: MonthViewProps) {
  const events = useSchedule((s) => s.events);
  const todos = useSchedule((s) => s.todos);
  const now = useNowTick().getTime();
  const monthKey = anchor.slice(0, 7);
  const todayKey = dayjs(now).format('YYYY-MM-DD');
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const cells = useMemo(() => monthCells(events, todos, anchor, now), [events, todos, monthKey, todayKey]);
  const heads = weekdayHeads(dayjs(anchor));
  const ring = (kind: 'event' | 'todo', id: string) => (sel?.kind === kind && sel.id === id ? ' ring-2 ring-accent' : '');
  return (
    <div data-testid="month-view" data-month={monthKey} className="flex min-h-0 flex-1 select-none flex-col px-3 pb-3">
      <div className="grid shrink-0 grid-cols-7 py-1.5 text-center text-[11px]">
        {heads.map((head, i) => (
          <span key={head} className={cells[i].weekend ? 'text-faint' : 'text-sub'}>
            {head}
          </span>
        ))}
      </div>
      <div className="grid min-h-0 flex-1 grid-cols-7 grid-rows-6 overflow-hidden rounded-lg border border-line">
        {cells.map((cell) => (
          <div
            key={cell.key}
            data-cell={cell.key}
            title="双击进入这天"
            onDoubleClick={() => onPickDay(cell.key)}
            className={
              'flex min-h-0 min-w-0 flex-col gap-0.5 overflow-hidden border-r border-b border-line p-1 ' +
              (cell.isToday ? 'bg-accent-ghost' : cell.inMonth ? 'bg-panel' : 'bg-soft')
            }
          >
            <span
              className={
                'flex h-5 w-5 shrink-0 items-center justify-center rounded-full text-[11px] tabular-nums ' +
                (cell.isToday ? 'bg-accent-deep font-semibold text-on-accent' : !cell.inMonth || cell.weekend ? 'text-faint' : 'text-ink')
              }
            >
              {cell.date}
            </span>
            {cell.events.map(({ occurrence, done }) => (
              <button
                key={occurrence.event.id}
                type="button"
                data-month-event={occurrence.event.id}
                onClick={() => onOpen('event', occurrence.event.id, cell.key)}
                className={
                  'truncate rounded px-1 text-left text-[10.5px] leading-[16px] ' +
                  (done ? 'bg-mute text-mute-ink line-through' : occurrence.event.allDay ? 'bg-cyan-soft text-cyan-ink' : 'bg-accent-soft text-accent-deep') +
                  ring('event', occurrence.event.id)
                }
              >
                {occurrence.event.title}
              </button>
            ))}
            {cell.todos.map(({ todo, overdue }) => (
              <button
                key={todo.id}
                type="button"
                data-month-todo={todo.id}
                onClick={() => onOpen('todo', todo.id, cell.key)}
                className={
                  'truncate rounded border border-dashed px-1 text-left text-[10.5px] leading-[14px] ' +
                  (overdue ? 'border-danger text-danger-ink' : 'border-line-strong text-ink') +
                  ring('todo', todo.id)
                }
              >
                {todo.title}
              </button>
            ))}
            {cell.frequent.length > 0 && (
              <button
                type="button"
                data-dense-bar=""
                title={cell.frequentTitle}
                aria-label={cell.frequentLabel}
                onClick={() => onOpen('event', cell.frequent[0].event.id, cell.key)}
                className="h-[3px] w-full shrink-0 rounded-full bg-mute-line"
              />
            )}
            {cell.hidden > 0 && <span className="px-1 text-[10px] text-faint">+{cell.hidden}</span>}
          </div>
        ))}
      </div>
    </div>
  );
}
