// The two small popovers of a to-do: its day, time and length, and its priority. The list, the
// detail panel and the page's context menu share them.
import dayjs from 'dayjs';
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { AnchoredPopover, MonthPicker, TimePickerToggle, useDismiss } from '../kit';
import { pushToast } from '../undo/toasts';
import { nowMs } from './clock';
import { DURATION_CHOICES, PRIORITY_DOT, PRIORITY_WORD } from './todoList';
import type { Priority, Todo } from './records';
import { useSchedule } from './useSchedule';

interface TimeFields {
  dueAt?: string;
  endAt?: string;
  allDay?: boolean;
}

/** The stored fields for a day (key or none), a clock ("HH:mm" or none) and a length in minutes. */
export function timeFieldsOf(day: string | null, clock: string | null, minutes: number): TimeFields {
  if (!day) return { dueAt: undefined, endAt: undefined, allDay: undefined };
  const due = dayjs(`${day}T${clock ?? '00:00'}`);
  return {
    dueAt: due.toISOString(),
    endAt: clock && minutes > 0 ? due.add(minutes, 'minute').toISOString() : undefined,
    allDay: !clock,
  };
}

function sameTime(a: TimeFields, b: TimeFields): boolean {
  return (a.dueAt ?? null) === (b.dueAt ?? null) && (a.endAt ?? null) === (b.endAt ?? null) && !!a.allDay === !!b.allDay;
}

/** What the closing toast says about the to-do's new time, or null when nothing changed. */
export function timeChangeText(title: string, before: TimeFields, after: TimeFields, onlyClock: boolean): string | null {
  if (sameTime(before, after)) return null;
  if (!after.dueAt) return `「${title}」改回未分配`;
  const due = dayjs(after.dueAt);
  if (after.allDay) return `「${title}」放到 ${due.format('M月D日')},没定时刻`;
  let text = `「${title}」定在 ${due.format('M月D日 HH:mm')}`;
  if (after.endAt) text += ` – ${dayjs(after.endAt).format('HH:mm')}`;
  if (onlyClock) text += ' —— 你只选了时刻,日子按今天算的';
  return text;
}

/** Writes the three fields at once; a field given as undefined is removed (the save drops it). */
function writeTime(id: string, fields: TimeFields): void {
  useSchedule.getState().updateTodo(id, { dueAt: fields.dueAt, endAt: fields.endAt, allDay: fields.allDay });
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="mt-2 first:mt-0">
      <div className="mb-1 text-[11px] text-faint">{title}</div>
      {children}
    </div>
  );
}

export function TodoTimePopover({ todo, onClose, anchorSel }: { todo: Todo; onClose: () => void; anchorSel: string }) {
  const snapshot = useRef<TimeFields>({ dueAt: todo.dueAt, endAt: todo.endAt, allDay: todo.allDay });
  const [day, setDay] = useState<string | null>(todo.dueAt ? dayjs(todo.dueAt).format('YYYY-MM-DD') : null);
  const [clock, setClock] = useState<string | null>(todo.dueAt && !todo.allDay ? dayjs(todo.dueAt).format('HH:mm') : null);
  const [minutes, setMinutes] = useState(todo.dueAt && todo.endAt ? dayjs(todo.endAt).diff(dayjs(todo.dueAt), 'minute') : 0);
  const onlyClock = useRef(false);
  const id = todo.id;
  const title = todo.title;

  const apply = (nextDay: string | null, nextClock: string | null, nextMinutes: number) => {
    setDay(nextDay);
    setClock(nextClock);
    setMinutes(nextMinutes);
    writeTime(id, timeFieldsOf(nextDay, nextClock, nextMinutes));
  };

  const close = useRef(onClose);
  close.current = onClose;
  // The result is reported once, when the popover goes away, against the time it opened with.
  useEffect(
    () => () => {
      const store = useSchedule.getState();
      const now = store.todos.find((t) => t.id === id) ?? store.trash.find((t) => t.id === id);
      if (!now) return;
      const after = { dueAt: now.dueAt, endAt: now.endAt, allDay: now.allDay };
      const text = timeChangeText(title, snapshot.current, after, onlyClock.current);
      if (!text) return;
      const before = snapshot.current;
      pushToast({
        text,
        icon: 'check',
        actions: [{ label: '撤销', undo: true, onAction: () => writeTime(id, before) }],
      });
    },
    [id, title],
  );

  return (
    <AnchoredPopover anchorSel={anchorSel} onClose={onClose} width={240}>
      <div data-time-inline="">
        <Section title="日期">
          <MonthPicker
            value={day ?? ''}
            onPick={(key) => {
              onlyClock.current = false;
              apply(key, clock, minutes);
            }}
          />
        </Section>
        <Section title="时刻">
          <TimePickerToggle
            value={clock ?? ''}
            onPick={(value) => {
              if (!day) {
                onlyClock.current = true;
                apply(dayjs(nowMs()).format('YYYY-MM-DD'), value, minutes);
              } else apply(day, value, minutes);
            }}
          />
        </Section>
        <Section title="要做多久">
          <div className="flex flex-wrap gap-1">
            {DURATION_CHOICES.map((choice) => (
              <button
                key={choice.minutes}
                type="button"
                disabled={!clock}
                aria-pressed={minutes === choice.minutes}
                onClick={() => apply(day, clock, choice.minutes)}
                className={
                  't-fast h-7 rounded-md border px-2 text-[12px] disabled:opacity-40 ' +
                  (minutes === choice.minutes ? 'border-accent bg-accent-soft text-accent-deep' : 'border-line text-sub hover:bg-raised')
                }
              >
                {choice.label}
              </button>
            ))}
          </div>
        </Section>
        {clock && (
          <button
            type="button"
            onClick={() => {
              if (onlyClock.current) apply(null, null, 0);
              else apply(day, null, 0);
            }}
            className="t-fast mt-2 h-7 w-full rounded-md text-[12px] text-danger hover:bg-danger-soft"
          >
            清除时间
          </button>
        )}
      </div>
    </AnchoredPopover>
  );
}

export function PriorityDot({ value }: { value: Priority }) {
  return <span aria-hidden="true" className={'inline-block h-2 w-2 rounded-full ' + PRIORITY_DOT[value]} />;
}

export interface PriorityPopoverProps {
  todoId: string;
  value: Priority;
  render?: (api: { open: boolean; toggle: () => void }) => ReactNode;
  align?: 'left' | 'right';
  onPicked?: () => void;
}

export function PriorityPopover({ todoId, value, render, align = 'left', onPicked }: PriorityPopoverProps) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  const toggle = () => setOpen((o) => !o);
  return (
    <span ref={box} className="relative inline-flex">
      {render ? (
        render({ open, toggle })
      ) : (
        <button
          type="button"
          title="改优先级"
          data-testid="detail-prio"
          onClick={toggle}
          className="t-fast inline-flex h-7 items-center gap-1.5 rounded-md px-2 text-[12px] text-sub hover:bg-raised"
        >
          <PriorityDot value={value} />
          优先级 {PRIORITY_WORD[value]}
        </button>
      )}
      {open && (
        <PriorityList box={box} align={align} onClose={() => setOpen(false)}>
          {(['high', 'mid', 'low'] as const).map((p) => (
            <button
              key={p}
              type="button"
              role="option"
              aria-selected={p === value}
              onClick={() => {
                useSchedule.getState().updateTodo(todoId, { priority: p });
                setOpen(false);
                onPicked?.();
              }}
              className={'t-fast flex h-7 w-full items-center gap-2 rounded px-2 text-[12px] hover:bg-raised ' + (p === value ? 'text-accent-deep' : 'text-ink')}
            >
              <PriorityDot value={p} />
              {PRIORITY_WORD[p]}
            </button>
          ))}
        </PriorityList>
      )}
    </span>
  );
}

/** The open list of priorities: a press outside the popover or Escape closes it. */
function PriorityList({ box, align, onClose, children }: { box: RefObject<HTMLSpanElement | null>; align: 'left' | 'right'; onClose: () => void; children: ReactNode }) {
  const list = useRef<HTMLDivElement>(null);
  useDismiss((target) => !!box.current?.contains(target), onClose, undefined, { root: list });
  return (
    <div
      ref={list}
      role="listbox"
      tabIndex={-1}
      data-priority-menu=""
      className={'absolute top-full z-[60] mt-1 min-w-[132px] rounded-lg border border-line bg-panel p-1 shadow-pop outline-none ' + (align === 'right' ? 'right-0' : 'left-0')}
    >
      {children}
    </div>
  );
}
