// The week view: seven day columns of the anchor's week, an overview where one-off events move
// to another day or time and empty time is drawn on to create; no lanes, no stretching, no menu.
import dayjs from 'dayjs';
import { memo, useMemo, useRef, type CSSProperties } from 'react';
import { useStore } from 'zustand';
import { attempt } from './DayView';
import { DragCreatePreview, HourGrid, NowLine, SkippedHours } from './GridParts';
import { hhmm, hourRange, skippedHours, timeDropZone, timeToY, useDragState } from './geometry';
import { isFrequentRepeat, useDragCreate, useDragShift, useEventDrag, useHourHeight, useNowTick, type EventDrag } from './gridGestures';
import { EVENT_DEFAULT_MIN, TODO_DEFAULT_MIN, draftTime, occurrenceDay, uncoveredBlocks, weekBlockHeight, weekDropStart, weekEventHeight } from './lanes';
import { usePendingDrafts } from './pendingDrafts';
import type { Selection } from './picks';
import { allDayOn, dayKey, isDoneOn, isTodoOverdue, openTodosByDay, startOfWeek, timedThrough, todoHasTime, type Occurrence, type Todo } from './records';
import { useSchedule } from './useSchedule';

export const WEEK_LABEL_W = 28;
const MIN = 60_000;

export interface WeekViewProps {
  anchor: string;
  sel: Selection | null;
  onOpen: (kind: 'event' | 'todo', id: string, day: string) => void;
  onFocusDraft: (msgId: string) => void;
  onCreate: (startIso: string, endIso: string) => void;
}


/** The column under a pointer x, from the grid's left edge and width (labels excluded). */
export function weekColumnAt(x: number, gridLeft: number, gridWidth: number): number {
  const col = Math.floor(((x - gridLeft - WEEK_LABEL_W) / (gridWidth - WEEK_LABEL_W)) * 7);
  return Math.min(6, Math.max(0, col));
}

export function WeekView({ anchor, sel, onOpen, onFocusDraft, onCreate }: WeekViewProps) {
  const events = useSchedule((s) => s.events);
  const todos = useSchedule((s) => s.todos);
  const drafts = usePendingDrafts();
  const now = useNowTick().getTime();
  const today = dayKey(now);
  const days = useMemo(() => {
    const first = startOfWeek(anchor);
    return Array.from({ length: 7 }, (_, i) => first.add(i, 'day'));
  }, [anchor]);
  const keys = days.map((d) => d.format('YYYY-MM-DD'));
  const weekKey = keys[0];

  const todosByDay = useMemo(() => openTodosByDay(todos), [todos]);
  const columns = useMemo(
    () =>
      days.map((d) => {
        const key = d.format('YYYY-MM-DD');
        const dayTodos = todosByDay.get(key) ?? [];
        return {
          key,
          occurrences: timedThrough(events, key),
          todos: dayTodos.filter(todoHasTime),
          drafts: drafts.filter((p) => {
            const at = draftTime(p.draft);
            return !!at && dayKey(at) === key;
          }),
          untimed: untimedOf(events, todos, dayTodos, key, key === dayKey(now), now),
        };
      }),
    // the current minute matters only to the overdue chips of today's column
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [weekKey, events, todos, todosByDay, drafts],
  );

  const [from, to] = useMemo(() => {
    let [first, last] = hourRange([now]);
    // Each column's times on its own day's clock: an evening that runs past midnight reaches 24:00
    // in its first column and starts at 00:00 in the next.
    for (const c of columns) {
      const [f, l] = hourRange(
        c.occurrences.flatMap((o) => [o.startAt, o.endAt ?? o.startAt]),
        c.key,
      );
      first = Math.min(first, f);
      last = Math.max(last, l);
    }
    const [f, l] = hourRange(todos.filter((t) => !t.done && todoHasTime(t)).map((t) => t.dueAt as string));
    return [Math.min(first, f), Math.max(last, l)];
  }, [columns, todos, now]);

  const scroller = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const hourH = useHourHeight(scroller, 30, to - from, 26);
  const colWidth = () => ((grid.current?.clientWidth ?? 0) - WEEK_LABEL_W) / 7;
  const drag = useEventDrag({
    hourHeight: hourH,
    colWidth,
    onDrop: (item, dxDays, dyMin) => attempt(() => useSchedule.getState().moveEvent(item.event.id, weekDropStart(item, dxDays, dyMin))),
    onClick: (event, item) => onOpen('event', event.id, occurrenceDay(item)),
  });
  const create = useDragCreate({
    hourH,
    from,
    dayAt: (x) => {
      const el = grid.current;
      if (!el) return null;
      const rect = el.getBoundingClientRect();
      return keys[weekColumnAt(x, rect.left, rect.width)];
    },
    onCreate,
  });
  // The block a drag lifts uncovers the one under it: the view draws that one while it moves.
  const lifted = useStore(drag.store, (s) => s.moving?.key ?? null);
  const selectedEvent = sel?.kind === 'event' ? sel.id : null;
  const seen = useMemo(
    () =>
      columns.map((c) =>
        uncoveredBlocks(
          c.occurrences,
          (o) => ({ top: Math.max(0, timeToY(o.startAt, from, hourH, c.key)), height: weekEventHeight(o, isFrequentRepeat(o.event), c.key, hourH) }),
          (o) => o.event.id === selectedEvent,
          (o) => o.event.id + ':' + c.key === lifted,
        ),
      ),
    [columns, from, hourH, selectedEvent, lifted],
  );
  const hintZone = useDragState((s) => (s.active ? s.zone : null));
  const hintAt = useDragState((s) => (s.active ? s.at : null));
  const top = (ms: number, day: string) => Math.max(0, timeToY(ms, from, hourH, day));
  const weekHasToday = keys.includes(today);

  return (
    <div data-testid="week-view" data-week={weekKey} className="flex min-h-0 flex-1 select-none flex-col px-3 pb-3">
      <div className="flex shrink-0 pt-2" style={{ paddingLeft: WEEK_LABEL_W }}>
        {days.map((d, i) => {
          const weekend = d.day() === 0 || d.day() === 6;
          const isToday = keys[i] === today;
          return (
            <div key={keys[i]} className={'flex-1 text-center text-[11px] ' + (isToday ? 'font-semibold text-accent-deep' : weekend ? 'text-faint' : 'text-sub')}>
              {d.format('ddd')} <span className="tabular-nums">{d.format('D')}</span>
            </div>
          );
        })}
      </div>
      <div className="flex shrink-0 border-b border-line py-1">
        <span className="flex flex-col text-[9.5px] leading-[10px] text-faint" style={{ width: WEEK_LABEL_W }}>
          <span>没定</span>
          <span>时刻</span>
        </span>
        {columns.map((c) => (
          <div key={c.key} data-untimed-day={c.key} className="flex min-w-0 flex-1 flex-col gap-0.5 px-0.5">
            {c.untimed.shown.map((item) => (
              <button
                key={item.id}
                type="button"
                onClick={() => onOpen(item.kind === 'allday' ? 'event' : 'todo', item.id, c.key)}
                className={
                  'truncate rounded px-1 text-left text-[10px] ' +
                  (item.kind === 'overdue' ? 'bg-danger-soft text-danger-ink' : item.kind === 'allday' ? 'bg-cyan-soft text-cyan-ink' : 'border border-dashed border-line-strong text-ink')
                }
              >
                {item.title}
              </button>
            ))}
            {c.untimed.total > 1 && <span className="px-1 text-[10px] text-faint">+{c.untimed.total - 1}</span>}
          </div>
        ))}
      </div>
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto">
        <div ref={grid} className="relative mt-2" style={{ height: (to - from) * hourH + 1 }}>
          <HourGrid from={from} to={to} hourH={hourH} labelW={WEEK_LABEL_W} fontSize={9.5} />
          <div className="absolute top-0 right-0 bottom-0 flex" style={{ left: WEEK_LABEL_W }} data-week-grid="">
            {columns.map((c, i) => {
              const weekend = days[i].day() === 0 || days[i].day() === 6;
              return (
                <div
                  key={c.key}
                  {...timeDropZone(c.key, from, hourH)}
                  {...create.handlers}
                  className={'relative flex-1 touch-none select-none border-l border-line ' + (c.key === today ? 'bg-accent-ghost' : weekend ? 'bg-soft' : '')}
                >
                  <SkippedHours hours={skippedHours(c.key, from, to)} from={from} hourH={hourH} />
                  {c.todos.map((t) => (
                    <WeekTodo key={t.id} todo={t} style={{ top: top(Date.parse(t.dueAt as string), c.key), height: weekBlockHeight('todo', false, Date.parse(t.dueAt as string), t.endAt ? Date.parse(t.endAt) : Date.parse(t.dueAt as string) + TODO_DEFAULT_MIN * MIN, c.key, hourH) }} onOpen={() => onOpen('todo', t.id, c.key)} selected={sel?.kind === 'todo' && sel.id === t.id} />
                  ))}
                  {seen[i].map((o) => (
                    <WeekEvent
                      key={o.event.id + ':' + occurrenceDay(o)}
                      occurrence={o}
                      day={c.key}
                      hourH={hourH}
                      top={top(Date.parse(o.startAt), c.key)}
                      drag={drag}
                      onOpen={onOpen}
                      selected={sel?.kind === 'event' && sel.id === o.event.id}
                    />
                  ))}
                  {c.drafts.map((p) => (
                    <button
                      key={p.msgId}
                      type="button"
                      title="还没确认——点一下回到那条消息"
                      onClick={() => onFocusDraft(p.msgId)}
                      className="absolute right-0.5 left-0.5 overflow-hidden rounded border border-dashed border-accent bg-accent-ghost px-1 text-left text-[10px] leading-[13px] text-accent-deep"
                      style={{ top: top(Date.parse(draftTime(p.draft) as string), c.key), height: weekBlockHeight('draft', false, 0, 0, c.key, hourH) }}
                    >
                      <div className="truncate">{p.draft.title}</div>
                      <div className="truncate tabular-nums">{hhmm(draftTime(p.draft) as string)} 待确认</div>
                    </button>
                  ))}
                  {hintZone === c.key && hintAt && (
                    <div className="absolute right-0 left-0 z-[7] border-t-2 border-dashed border-accent" style={{ top: timeToY(hintAt, from, hourH) }} />
                  )}
                  {create.preview?.dayKey === c.key && <DragCreatePreview preview={create.preview} />}
                </div>
              );
            })}
          </div>
          {weekHasToday && <NowLine top={timeToY(now, from, hourH)} left={WEEK_LABEL_W} />}
        </div>
      </div>
    </div>
  );
}

/** The day's untimed row: all its open to-dos due that day (`dayTodos`), its all-day events, and today's overdue ones. */
function untimedOf(events: Parameters<typeof allDayOn>[0], todos: readonly Todo[], dayTodos: readonly Todo[], day: string, isToday: boolean, now: number) {
  const overdue = isToday ? todos.filter((t) => todoHasTime(t) && isTodoOverdue(t, now)) : [];
  const untimed = dayTodos.filter((t) => !todoHasTime(t));
  const allDay = allDayOn(events, day);
  const shown: { kind: 'overdue' | 'todo' | 'allday'; id: string; title: string }[] = [];
  if (overdue[0]) shown.push({ kind: 'overdue', id: overdue[0].id, title: overdue[0].title });
  if (untimed[0]) shown.push({ kind: 'todo', id: untimed[0].id, title: untimed[0].title });
  if (allDay[0]) shown.push({ kind: 'allday', id: allDay[0].event.id, title: allDay[0].event.title });
  return { shown, total: overdue.length + untimed.length + allDay.length };
}

function WeekTodo({ todo, style, onOpen, selected }: { todo: Todo; style: CSSProperties; onOpen: () => void; selected: boolean }) {
  return (
    <button
      type="button"
      data-week-todo={todo.id}
      title={`${hhmm(todo.dueAt as string)} ${todo.title}`}
      onClick={onOpen}
      className={'absolute right-0.5 left-0.5 truncate rounded border border-dashed border-line-strong bg-panel px-1 text-left text-[10px] text-ink' + (selected ? ' ring-2 ring-accent' : '')}
      style={style}
    >
      {todo.title}
    </button>
  );
}

const WeekEvent = memo(function WeekEvent({
  occurrence,
  day,
  hourH,
  top,
  drag,
  onOpen,
  selected,
}: {
  occurrence: Occurrence;
  day: string;
  hourH: number;
  top: number;
  drag: EventDrag;
  onOpen: WeekViewProps['onOpen'];
  selected: boolean;
}) {
  const event = occurrence.event;
  const key = event.id + ':' + day;
  const start = Date.parse(occurrence.startAt);
  const frequent = isFrequentRepeat(event);
  // The part of an evening carried past midnight belongs to the day it began on, and only opens.
  const ownDay = occurrenceDay(occurrence);
  const carried = ownDay !== day;
  const done = isDoneOn(event, ownDay);
  const height = weekEventHeight(occurrence, frequent, day, hourH);
  const shifted = useDragShift(drag, key);
  const delta = carried ? null : shifted;
  const moved = delta ? weekDropStart(occurrence, delta.dxDays, delta.dyMin) : null;
  const shown = moved ? moved.getTime() : start;
  const timeText = carried
    ? `${hhmm(start)} – ${hhmm(occurrence.endAt as string)}`
    : (moved && dayKey(moved) !== day ? dayjs(moved).format('ddd') + ' ' : '') + hhmm(shown);
  return (
    <div
      data-block="event"
      data-event-id={event.id}
      title={`${event.title} ${hhmm(start)}`}
      {...(carried ? { onClick: () => onOpen('event', event.id, ownDay) } : drag.handlers(occurrence, key))}
      className={
        'absolute right-0.5 left-0.5 overflow-hidden rounded px-1 text-[10px] leading-[13px] select-none touch-none ' +
        (frequent || done ? 'bg-mute text-mute-ink' : event.allDay ? 'bg-cyan-soft text-cyan-ink' : 'bg-accent-soft text-accent-deep') +
        (event.repeat === 'none' && !carried ? ' cursor-grab' : ' cursor-pointer') +
        (selected ? ' ring-2 ring-accent' : '') +
        (delta ? ' dragging-block' : '')
      }
      style={{ top, height, ...drag.offset(delta) }}
    >
      <div className={'truncate' + (done ? ' line-through' : '')}>{event.title}</div>
      {!frequent && height >= 26 && <div className="truncate tabular-nums opacity-80">{timeText}</div>}
    </div>
  );
});
