// The day view: the day's events, open timed to-dos, time slots and pending drafts on a time grid,
// overlapping blocks side by side in lanes; blocks move, stretch and open their menu, empty time
// is drawn on to create. Above it, the strip of the day's items without a clock time.
import { Check, GripVertical } from 'lucide-react';
import dayjs from 'dayjs';
import { memo, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent } from 'react';
import { pushToast } from '../undo/toasts';
import { nowMs } from './clock';
import { DragCreatePreview, HourGrid, NowLine, ResizeHandles, SkippedHours } from './GridParts';
import { hhmm, hourRange, skippedHours, timeDropZone, timeToY, useDragState, yToTime } from './geometry';
import {
  eventTone,
  useDragCreate,
  useDragShift,
  useEdgeShift,
  useEventDrag,
  useEventResize,
  useHourHeight,
  useNowTick,
  type EventDrag,
  type EventResize,
} from './gridGestures';
import {
  TODO_DEFAULT_MIN,
  EVENT_DEFAULT_MIN,
  blockHeight,
  dayBlocks,
  daySmallest,
  dragStartOnDay,
  layoutLanes,
  occurrenceDay,
  resizedTimes,
  type Block,
  type Laid,
} from './lanes';
import type { MenuTarget } from './menuState';
import { usePendingDrafts } from './pendingDrafts';
import type { Selection } from './picks';
import { allDayOn, dayKey, dueDayOf, isDoneOn, isTodoOverdue, todoHasTime, type Occurrence, type TimeSlot, type Todo } from './records';
import { usePaneDrag } from './usePaneDrag';
import { useSchedule } from './useSchedule';

export const DAY_LABEL_W = 34;
const BLOCK_INSET = 8;
const MIN = 60_000;
const MISSING_TODO = '(待办已不在)';

export interface DayViewProps {
  day: string;
  sel: Selection | null;
  onOpen: (kind: 'event' | 'todo', id: string, day: string) => void;
  onFocusDraft: (msgId: string) => void;
  onCreate: (startIso: string, endIso: string) => void;
  onContext: (target: MenuTarget, x: number, y: number) => void;
}


/** Runs a change the store may refuse and leaves a trace when it does. */
export function attempt(change: () => void): void {
  try {
    change();
  } catch (error) {
    console.warn('[calendar] 这一下没记上', error);
  }
}

function retimedToast(title: string, start: number, end: number, undo: () => void): void {
  pushToast({ text: `「${title}」改为 ${hhmm(start)} – ${hhmm(end)}`, icon: 'check', actions: [{ label: '撤销', undo: true, onAction: undo }] });
}

function contextHandler(onContext: DayViewProps['onContext'], target: MenuTarget) {
  return (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    onContext(target, e.clientX, e.clientY);
  };
}

function laneStyle(block: Laid<Block>, top: number, height: number): CSSProperties {
  return { position: 'absolute', top, height, left: `${(block.lane / block.lanes) * 100}%`, width: `calc(${100 / block.lanes}% - 2px)` };
}

function slotTitleOf(slot: TimeSlot, todos: readonly Todo[], trash: readonly Todo[]): { title: string; todo?: Todo } {
  const todo = todos.find((t) => t.id === slot.todoId) ?? trash.find((t) => t.id === slot.todoId);
  return { title: todo?.title ?? MISSING_TODO, todo };
}

export function DayView({ day, sel, onOpen, onFocusDraft, onCreate, onContext }: DayViewProps) {
  const events = useSchedule((s) => s.events);
  const todos = useSchedule((s) => s.todos);
  const trash = useSchedule((s) => s.trash);
  const slots = useSchedule((s) => s.slots);
  const drafts = usePendingDrafts();
  const now = useNowTick().getTime();
  const isToday = day === dayKey(now);
  const blocks = useMemo(() => layoutLanes(dayBlocks({ events, todos, slots, drafts }, day)), [events, todos, slots, drafts, day]);
  const [from, to] = useMemo(() => {
    const times: number[] = [];
    for (const b of blocks) times.push(b.start, b.end);
    if (isToday) times.push(now);
    return hourRange(times, day);
  }, [blocks, isToday, now, day]);
  const scroller = useRef<HTMLDivElement>(null);
  const hourH = useHourHeight(scroller, 38, to - from, 28);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || !isToday) return;
    el.scrollTop = Math.max(0, timeToY(nowMs(), from, hourH) - el.clientHeight / 2);
    // only when the day or the grid's scale changes, not on every tick of the clock
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [day, from, hourH]);

  const store = useSchedule.getState;
  const drag = useEventDrag({
    hourHeight: hourH,
    colWidth: () => 0,
    maxDayShift: 0,
    // The part of an evening carried past midnight only opens and stretches: its top is not its start.
    onDrop: (item, _dx, dyMin) => {
      if (occurrenceDay(item) !== day) return;
      attempt(() => store().moveEvent(item.event.id, dragStartOnDay(item.startAt, dyMin)));
    },
    onClick: (event, item) => onOpen('event', event.id, occurrenceDay(item)),
  });
  const eventResize = useEventResize<Occurrence>({
    hourHeight: hourH,
    onCommit: (item, edge, dMin) => {
      const event = store().events.find((e) => e.id === item.event.id);
      if (!event) return;
      const S = Date.parse(event.startAt);
      const E = event.endAt ? Date.parse(event.endAt) : S + EVENT_DEFAULT_MIN * MIN;
      const next = resizedTimes(S, E, edge, dMin, event.repeat !== 'none');
      const before = { startAt: event.startAt, endAt: event.endAt };
      attempt(() => {
        store().updateEvent(event.id, { startAt: new Date(next.start).toISOString(), endAt: new Date(next.end).toISOString() });
        retimedToast(event.title, next.start, next.end, () => attempt(() => store().updateEvent(event.id, before)));
      });
    },
  });
  const todoResize = useEventResize<Todo>({
    hourHeight: hourH,
    onCommit: (todo, edge, dMin) => {
      const D = Date.parse(todo.dueAt as string);
      const E = todo.endAt ? Date.parse(todo.endAt) : D + TODO_DEFAULT_MIN * MIN;
      const next = resizedTimes(D, E, edge, dMin);
      const before = { dueAt: todo.dueAt, endAt: todo.endAt };
      attempt(() => {
        store().updateTodo(todo.id, { dueAt: new Date(next.start).toISOString(), endAt: new Date(next.end).toISOString() });
        retimedToast(todo.title, next.start, next.end, () => attempt(() => store().updateTodo(todo.id, before)));
      });
    },
  });
  const slotResize = useEventResize<TimeSlot>({
    hourHeight: hourH,
    onCommit: (slot, edge, dMin) => {
      const next = resizedTimes(Date.parse(slot.startAt), Date.parse(slot.endAt), edge, dMin);
      attempt(() => store().updateSlot(slot.id, { startAt: new Date(next.start).toISOString(), endAt: new Date(next.end).toISOString() }));
    },
  });
  const create = useDragCreate({ hourH, from, dayAt: () => day, onCreate });
  const hint = useDragState((s) => (s.active && s.zone === day ? s.at : null));

  const gridHeight = (to - from) * hourH;
  const skipped = useMemo(() => skippedHours(day, from, to), [day, from, to]);
  const top = (start: number) => Math.max(0, timeToY(start, from, hourH, day));
  const grid: GridPlace = { from, hourH, day };

  return (
    <div ref={scroller} data-testid="day-view" data-day={day} className="min-h-0 flex-1 select-none overflow-y-auto px-3 pb-3">
      <div className="relative mt-2" style={{ height: gridHeight + 1 }}>
        <HourGrid from={from} to={to} hourH={hourH} labelW={DAY_LABEL_W} fontSize={10} />
        <div
          data-grid-area=""
          {...timeDropZone(day, from, hourH)}
          {...create.handlers}
          onContextMenu={(e) => {
            e.preventDefault();
            if (e.target !== e.currentTarget) return;
            const at = yToTime(day, e.clientY - e.currentTarget.getBoundingClientRect().top, from, hourH);
            onContext({ kind: 'blank', at: at.toISOString() }, e.clientX, e.clientY);
          }}
          className="absolute top-0 right-0 bottom-0 touch-none select-none"
          style={{ left: DAY_LABEL_W + BLOCK_INSET }}
        >
          <SkippedHours hours={skipped} from={from} hourH={hourH} />
          {blocks.map((block) => {
            if (block.kind === 'event') {
              return (
                <EventBlock
                  key={block.key}
                  block={block}
                  {...grid}
                  now={now}
                  selected={sel?.kind === 'event' && sel.id === block.occurrence.event.id}
                  drag={drag}
                  resize={eventResize}
                  onContext={onContext}
                />
              );
            }
            if (block.kind === 'todo') {
              return (
                <TodoBlock
                  key={block.key}
                  block={block}
                  {...grid}
                  selected={sel?.kind === 'todo' && sel.id === block.todo.id}
                  resize={todoResize}
                  onOpen={onOpen}
                  onContext={onContext}
                />
              );
            }
            if (block.kind === 'slot') {
              const { title, todo } = slotTitleOf(block.slot, todos, trash);
              return (
                <SlotBlock key={block.key} block={block} {...grid} title={title} todoId={todo?.id} resize={slotResize} onOpen={onOpen} onContext={onContext} />
              );
            }
            return (
              <button
                key={block.key}
                type="button"
                data-block="draft"
                title="还没确认——点一下回到那条消息"
                onClick={() => onFocusDraft(block.pending.msgId)}
                className="flex items-start gap-1 overflow-hidden rounded-md border border-dashed border-accent bg-accent-ghost px-1.5 py-0.5 text-left text-[11px] text-accent-deep"
                style={laneStyle(block, top(block.start), blockHeight(block.start, block.end, day, hourH, daySmallest('draft')))}
              >
                <span className="truncate font-medium">{block.pending.draft.title}</span>
                <span className="shrink-0 tabular-nums">{hhmm(block.start)} 待确认</span>
              </button>
            );
          })}
          {hint && (
            <div data-drop-hint="" className="pointer-events-none absolute right-0 left-0 z-[7] border-t-2 border-dashed border-accent" style={{ top: timeToY(hint, from, hourH) }} />
          )}
          <DragCreatePreview preview={create.preview} />
          {isToday && <NowLine top={timeToY(now, from, hourH)} />}
        </div>
      </div>
    </div>
  );
}

const TONE: Record<'mute' | 'cyan' | 'accent', string> = {
  mute: 'bg-mute text-mute-ink',
  cyan: 'bg-cyan-soft text-cyan-ink',
  accent: 'bg-accent-soft text-accent-deep',
};

/** Where the view's grid lies: its day, first hour and hour height. */
interface GridPlace {
  day: string;
  from: number;
  hourH: number;
}

/** A block's top on the grid, never above it. */
function topOf(start: number, { day, from, hourH }: GridPlace): number {
  return Math.max(0, timeToY(start, from, hourH, day));
}

// The blocks are memoised on what their laid-out block says (the record, its times and lane) and
// read their own gesture's shift: a pointer move redraws only the block it moves, and a change to
// the schedule only the blocks it changed.

function sameLaidBlock(a: Laid<Block>, b: Laid<Block>): boolean {
  if (a === b) return true;
  if (a.key !== b.key || a.start !== b.start || a.end !== b.end || a.lane !== b.lane || a.lanes !== b.lanes) return false;
  if (a.kind === 'event' && b.kind === 'event') {
    return a.occurrence.event === b.occurrence.event && a.occurrence.startAt === b.occurrence.startAt && a.occurrence.endAt === b.occurrence.endAt;
  }
  if (a.kind === 'todo' && b.kind === 'todo') return a.todo === b.todo;
  if (a.kind === 'slot' && b.kind === 'slot') return a.slot === b.slot;
  return false;
}

function sameBlockProps<P extends { block: Laid<Block> }>(a: P, b: P): boolean {
  for (const key of Object.keys(a) as (keyof P)[]) {
    if (key === 'block' ? !sameLaidBlock(a.block, b.block) : !Object.is(a[key], b[key])) return false;
  }
  return Object.keys(a).length === Object.keys(b).length;
}

const EventBlock = memo(function EventBlock(
  props: GridPlace & {
    block: Laid<Extract<Block, { kind: 'event' }>>;
    now: number;
    selected: boolean;
    drag: EventDrag;
    resize: EventResize<Occurrence>;
    onContext: DayViewProps['onContext'];
  },
) {
  const { block, day, now, drag, resize, hourH } = props;
  const { occurrence } = block;
  const ownDay = occurrenceDay(occurrence);
  const carried = ownDay !== day;
  const shifted = useDragShift(drag, block.key);
  const dragged = carried ? null : shifted;
  const resized = useEdgeShift(resize, block.key);
  let start = block.start;
  let end = block.end;
  if (dragged) {
    start = dragStartOnDay(occurrence.startAt, dragged.dyMin).getTime();
    end = start + (block.end - block.start);
  }
  const box = resize.adjust(resized, topOf(block.start, props), blockHeight(block.start, block.end, day, hourH, daySmallest('event')));
  if (resized) ({ start, end } = resizedTimes(block.start, block.end, resized.edge, resized.dMin));
  // A block moved or stretched floats fixed to the window where it started: changed inside the
  // scrolled grid, every quarter hour it passes would paint the grid's whole view again.
  const from = dragged?.from ?? resized?.from;
  const style: CSSProperties = from
    ? {
        position: 'fixed',
        left: from.left,
        top: from.top + (dragged ? topOf(start, props) : box.top) - topOf(block.start, props),
        width: from.width,
        height: box.height,
        zIndex: 50,
      }
    : dragged
      ? { ...laneStyle(block, topOf(start, props), box.height), zIndex: 50 }
      : laneStyle(block, box.top, box.height);
  const height = box.height;
  const moving = !!dragged || !!resized;
  const event = occurrence.event;
  // The part of an evening that runs on past midnight is the same occurrence: its marks and its
  // menu are those of the day it began on.
  const done = isDoneOn(event, ownDay);
  const repeating = event.repeat !== 'none';
  const live = now > Date.parse(occurrence.startAt) && now < (occurrence.endAt ? Date.parse(occurrence.endAt) : Date.parse(occurrence.startAt) + EVENT_DEFAULT_MIN * MIN);
  const span = occurrence.endAt || moving ? `${hhmm(start)} – ${hhmm(end)}` : hhmm(start);
  return (
    <div
      data-block="event"
      data-event-id={event.id}
      title={event.title + (repeating ? '(重复日程)' : '')}
      {...drag.handlers(occurrence, block.key)}
      onContextMenu={contextHandler(props.onContext, { kind: 'event', id: event.id, day: ownDay })}
      className={
        'overflow-hidden rounded-md border-l-2 border-current px-1.5 text-[11px] select-none touch-none ' +
        TONE[eventTone(event, done)] +
        (repeating || carried ? ' cursor-pointer' : ' cursor-grab') +
        (props.selected ? ' ring-2 ring-accent' : '') +
        (live ? ' shadow-live' : '') +
        (moving ? ' drag-lift' : '')
      }
      style={style}
    >
      {height < 30 ? (
        <div className="flex items-center gap-1 truncate leading-[18px]">
          {done && <Check aria-hidden="true" size={11} />}
          <span className={'truncate' + (done ? ' line-through' : '')}>{event.title}</span>
          <span className="shrink-0 tabular-nums opacity-80">{span}</span>
        </div>
      ) : (
        <>
          <div className="flex items-center gap-1 pt-0.5">
            <span className={'truncate font-semibold' + (done ? ' line-through' : '')}>{event.title}</span>
            {live && occurrence.endAt && (
              <span className="shrink-0 rounded-full bg-accent-deep px-1.5 text-[10px] text-on-accent">
                进行中 {Math.ceil((Date.parse(occurrence.endAt) - now) / MIN)}′
              </span>
            )}
          </div>
          <div className="truncate tabular-nums opacity-80">
            {span}
            {moving ? ` · ${Math.round((end - start) / MIN)} 分钟` : event.location ? ` · ${event.location}` : ''}
          </div>
        </>
      )}
      <ResizeHandles handlers={(edge) => resize.handlers(occurrence, block.key, edge)} edges={carried ? ['end'] : undefined} />
    </div>
  );
}, sameBlockProps);

function DoneBox({ done, title, onToggle }: { done: boolean; title: string; onToggle: () => void }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={done}
      onPointerDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
      className={'flex h-3.5 w-3.5 shrink-0 items-center justify-center rounded border ' + (done ? 'border-current bg-current' : 'border-current')}
    >
      {done && <Check aria-hidden="true" size={10} className="text-bg" />}
    </button>
  );
}

const TodoBlock = memo(function TodoBlock(
  props: GridPlace & {
    block: Laid<Extract<Block, { kind: 'todo' }>>;
    selected: boolean;
    resize: EventResize<Todo>;
    onOpen: DayViewProps['onOpen'];
    onContext: DayViewProps['onContext'];
  },
) {
  const { block, day, hourH, resize } = props;
  const { todo } = block;
  const resized = useEdgeShift(resize, block.key);
  const box = resize.adjust(resized, topOf(block.start, props), blockHeight(block.start, block.end, day, hourH, daySmallest('todo')));
  const drag = usePaneDrag({
    id: todo.id,
    onDrop: (target) => {
      if (target.kind === 'time') attempt(() => useSchedule.getState().setItemTime('todo', todo.id, target.at));
    },
    onClick: () => props.onOpen('todo', todo.id, day),
  });
  const high = todo.priority === 'high';
  return (
    <div
      data-block="todo"
      data-todo-id={todo.id}
      {...drag.handlers}
      onContextMenu={contextHandler(props.onContext, { kind: 'todo', id: todo.id })}
      className={
        'flex items-start gap-1 overflow-hidden rounded-md border border-dashed border-line-strong border-l-2 border-l-solid bg-panel px-1.5 py-0.5 text-[11px] text-ink select-none touch-none cursor-grab' +
        (high ? ' border-l-danger' : ' border-l-accent') +
        (props.selected ? ' ring-2 ring-accent' : '') +
        (drag.dragging || resized ? ' drag-lift' : '')
      }
      style={{ ...laneStyle(block, box.top, box.height), ...drag.lift, position: 'absolute', borderLeftStyle: 'solid' }}
    >
      <DoneBox done={todo.done} title={todo.done ? '标为未完成' : '完成'} onToggle={() => attempt(() => useSchedule.getState().toggleTodo(todo.id))} />
      <span className="min-w-0 flex-1 truncate">{todo.title}</span>
      {box.height < 30 && high && <span className="shrink-0 rounded bg-danger-soft px-1 text-[10px] text-danger-ink">高</span>}
      <span className="shrink-0 tabular-nums text-sub">
        {todo.endAt ? `${hhmm(todo.dueAt as string)} – ${hhmm(todo.endAt)}` : `${hhmm(todo.dueAt as string)} 前`}
      </span>
      <ResizeHandles handlers={(edge) => resize.handlers(todo, block.key, edge)} />
    </div>
  );
}, sameBlockProps);

const SlotBlock = memo(function SlotBlock(
  props: GridPlace & {
    block: Laid<Extract<Block, { kind: 'slot' }>>;
    title: string;
    /** The linked to-do, when it still exists. */
    todoId: string | undefined;
    resize: EventResize<TimeSlot>;
    onOpen: DayViewProps['onOpen'];
    onContext: DayViewProps['onContext'];
  },
) {
  const { block, title, todoId, day, hourH, resize } = props;
  const { slot } = block;
  const resized = useEdgeShift(resize, block.key);
  const box = resize.adjust(resized, topOf(block.start, props), blockHeight(block.start, block.end, day, hourH, daySmallest('slot')));
  const drag = usePaneDrag({
    id: slot.id,
    onDrop: (target) => {
      if (target.kind !== 'time') return;
      const length = Date.parse(slot.endAt) - Date.parse(slot.startAt);
      attempt(() =>
        useSchedule.getState().updateSlot(slot.id, { startAt: target.at.toISOString(), endAt: new Date(target.at.getTime() + length).toISOString() }),
      );
    },
    onClick: () => {
      if (todoId) props.onOpen('todo', todoId, day);
    },
  });
  return (
    <div
      data-block="slot"
      data-slot-id={slot.id}
      title={`${title} · 这段时间处理它`}
      {...drag.handlers}
      onContextMenu={contextHandler(props.onContext, { kind: 'slot', id: slot.id })}
      className={
        'flex items-start gap-1 overflow-hidden rounded-md border border-slot-line bg-slot-soft px-1.5 py-0.5 text-[11px] text-slot-ink select-none touch-none' +
        (slot.done ? ' opacity-60' : '') +
        (drag.dragging || resized ? ' drag-lift' : '')
      }
      style={{ ...laneStyle(block, box.top, box.height), ...drag.lift, position: 'absolute' }}
    >
      <DoneBox
        done={!!slot.done}
        title={slot.done ? '标为没做' : '这一段做完了'}
        onToggle={() => attempt(() => useSchedule.getState().updateSlot(slot.id, { done: !slot.done }))}
      />
      <span className={'min-w-0 flex-1 truncate' + (slot.done ? ' line-through' : '')}>{title}</span>
      <span className="shrink-0 tabular-nums">
        {hhmm(slot.startAt)} – {hhmm(slot.endAt)}
      </span>
      <ResizeHandles handlers={(edge) => resize.handlers(slot, block.key, edge)} />
    </div>
  );
}, sameBlockProps);

// ---------------------------------------------------------------------------------------------
// The strip of the day's items without a clock time

export interface UntimedItem {
  kind: 'overdue' | 'todo' | 'allday';
  id: string;
  title: string;
  /** Whole hours since an overdue to-do was due. */
  hours?: number;
}

/** Today's overdue to-dos due before today, the day's to-dos without a clock time, its all-day events. */
export function untimedItems(events: Parameters<typeof allDayOn>[0], todos: readonly Todo[], day: string, now: number): UntimedItem[] {
  const items: UntimedItem[] = [];
  if (day === dayKey(now)) {
    const todayStart = dayjs(now).startOf('day').valueOf();
    for (const t of todos) {
      if (isTodoOverdue(t, now) && Date.parse(t.dueAt as string) < todayStart) {
        items.push({ kind: 'overdue', id: t.id, title: t.title, hours: Math.floor((now - Date.parse(t.dueAt as string)) / 3_600_000) });
      }
    }
  }
  for (const t of todos) if (!t.done && !todoHasTime(t) && dueDayOf(t) === day) items.push({ kind: 'todo', id: t.id, title: t.title });
  for (const o of allDayOn(events, day)) items.push({ kind: 'allday', id: o.event.id, title: o.event.title });
  return items;
}

function DraggableChip({ item, selected, onOpen, hidden }: { item: UntimedItem; selected: boolean; onOpen: () => void; hidden: boolean }) {
  const kind = item.kind === 'allday' ? 'event' : 'todo';
  const drag = usePaneDrag({
    id: item.id,
    onDrop: (target) => {
      if (target.kind === 'time') attempt(() => useSchedule.getState().setItemTime(kind, item.id, target.at));
    },
    onClick: onOpen,
  });
  const tone =
    item.kind === 'overdue'
      ? 'border-danger bg-danger-soft text-danger-ink'
      : item.kind === 'todo'
        ? 'border-dashed border-line-strong bg-panel text-ink'
        : 'border-transparent bg-cyan-soft text-cyan-ink';
  return (
    <div
      data-chip={item.id}
      data-chip-kind={item.kind}
      {...drag.handlers}
      className={
        'flex h-6 max-w-[180px] shrink-0 cursor-grab items-center gap-1 rounded-md border px-1.5 text-[11px] select-none touch-none ' +
        tone +
        (selected ? ' ring-2 ring-accent' : '') +
        (drag.dragging ? ' drag-lift' : '') +
        (hidden ? ' invisible absolute' : '')
      }
      style={drag.lift}
    >
      {item.kind === 'todo' && <GripVertical aria-hidden="true" size={11} className="text-faint" />}
      {item.kind !== 'allday' && (
        <DoneBox done={false} title="完成" onToggle={() => attempt(() => useSchedule.getState().toggleTodo(item.id))} />
      )}
      <span className="truncate">{item.title}</span>
      {item.kind === 'overdue' && <span className="shrink-0">逾期 {item.hours} 小时</span>}
    </div>
  );
}

/** How many chips of the given widths fit a row: all, or as many as fit with 6 px gaps, at least 1. */
export function fitCount(widths: readonly number[], rowWidth: number): number {
  let sum = 0;
  let count = 0;
  for (const width of widths) {
    if (sum + width + 6 > rowWidth) break;
    sum += width + 6;
    count += 1;
  }
  return count === widths.length ? count : Math.max(1, count);
}

/**
 * How many of the drawn chips fit the row, measured again when the row's size, the item count or
 * the day changes. `onAllFit` hears when every drawn chip fits, so that the strip can draw more.
 */
function useFitCount(row: React.RefObject<HTMLDivElement | null>, count: number, day: string, onAllFit: () => void): number {
  const [fit, setFit] = useState(count);
  const allFit = useRef(onAllFit);
  allFit.current = onAllFit;
  useLayoutEffect(() => {
    const el = row.current;
    if (!el) return;
    const measure = () => {
      const chips = [...el.querySelectorAll<HTMLElement>('[data-chip]')];
      const widths = chips.map((c) => c.offsetWidth);
      if (widths.some((w) => w === 0)) return;
      const fits = fitCount(widths, el.clientWidth);
      setFit(fits);
      if (fits === widths.length) allFit.current();
    };
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [row, count, day]);
  return Math.min(fit, count);
}

/**
 * How many chips the strip draws at first. A day can hold a thousand overdue to-dos; the row
 * shows one line of them, so the strip draws a first batch (more than any window's line holds)
 * and draws twice as many whenever the whole batch fits.
 */
export const STRIP_FIRST_CHIPS = 40;

export function UntimedStrip({ day, onOpen, selectedId }: { day: string; onOpen: (kind: 'event' | 'todo', id: string, day: string) => void; selectedId?: string | null }) {
  const events = useSchedule((s) => s.events);
  const todos = useSchedule((s) => s.todos);
  const now = useNowTick().getTime();
  const items = useMemo(() => untimedItems(events, todos, day, now), [events, todos, day, now]);
  const [drawn, setDrawn] = useState(STRIP_FIRST_CHIPS);
  const shown = items.length > drawn ? items.slice(0, drawn) : items;
  const row = useRef<HTMLDivElement>(null);
  const fit = useFitCount(row, shown.length, day, () => {
    if (items.length > drawn) setDrawn(drawn * 2);
  });
  if (items.length === 0) return null;
  const hiddenCount = items.length - fit;
  return (
    <div data-testid="untimed-strip" className="flex h-9 shrink-0 items-center gap-2 border-b border-line px-3">
      <span className="flex shrink-0 flex-col text-[10px] leading-[11px] text-faint">
        <span>没定</span>
        <span>时刻</span>
      </span>
      <div ref={row} className="relative flex min-w-0 flex-1 items-center gap-1.5 overflow-hidden">
        {shown.map((item, i) => (
          <DraggableChip
            key={item.kind + item.id}
            item={item}
            hidden={i >= fit}
            selected={selectedId === item.id}
            onOpen={() => onOpen(item.kind === 'allday' ? 'event' : 'todo', item.id, day)}
          />
        ))}
      </div>
      <span className={'shrink-0 text-[11px] text-sub' + (hiddenCount > 0 ? '' : ' invisible')}>+{hiddenCount}</span>
      <span className="shrink-0 text-[11px] text-faint">拖到时间轴可定时刻</span>
    </div>
  );
}

