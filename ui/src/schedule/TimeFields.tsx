// The menu's time fields: a date and a clock time typed as text (never the browser's own date or
// time inputs) with three pickers of our own: a month of days, hour and minute columns, and the
// usual lengths after a start.
import { CalendarDays, ChevronLeft, ChevronRight, Clock } from 'lucide-react';
import dayjs from 'dayjs';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useAnchoredPosition, useDismiss } from '../kit/AnchoredPopover';
import { isSubmitEnter } from '../kit';
import { monthGridDays, weekdayHeads } from '../kit/calendar';
import { TimeColumns } from '../kit/TimeColumns';
import { nowMs } from './clock';
import { dayKey, occurrencesOn } from './records';
import { endChoices, nextMonday, parseDateText, parseTimeText } from './timeFields';
import { useSchedule } from './useSchedule';

export type FieldPop = 'date' | 'time';

export interface DateTimeFieldProps {
  label: string;
  date: string;
  time: string;
  emptyTime: boolean;
  open: FieldPop | null;
  onOpen: (which: FieldPop | null) => void;
  onDate: (day: string) => void;
  onTime: (time: string) => void;
  renderPop: (which: FieldPop) => ReactNode;
  testId?: string;
}

export function TextBox({
  shown,
  maxLength,
  width,
  placeholder,
  onCommit,
  onOpen,
  onLeave,
  name,
}: {
  shown: string;
  maxLength: number;
  width?: number;
  placeholder?: string;
  onCommit: (text: string) => boolean;
  onOpen: () => void;
  /** The focus leaves the box, or Enter commits it: its picker closes. */
  onLeave?: () => void;
  name: string;
}) {
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  const commit = () => {
    if (text === shown) return;
    if (!onCommit(text)) setText(shown);
  };
  return (
    <input
      type="text"
      data-field={name}
      value={text}
      maxLength={maxLength}
      placeholder={placeholder}
      onChange={(e) => setText(e.target.value)}
      onFocus={onOpen}
      onClick={onOpen}
      onBlur={() => {
        commit();
        onLeave?.();
      }}
      onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
        if (isSubmitEnter(e.nativeEvent)) {
          e.preventDefault();
          commit();
          onLeave?.();
        }
      }}
      className="h-7 min-w-0 rounded-md border border-line-control bg-bg px-1 text-[12px] text-ink tabular-nums outline-none focus:border-accent"
      style={width ? { width } : { flex: 1 }}
    />
  );
}

export function DateTimeField(props: DateTimeFieldProps) {
  const { label, date, time, emptyTime, open, onOpen } = props;
  return (
    <div data-ctx-field="" data-testid={props.testId} className="relative flex items-center gap-0.5">
      <span className="w-[26px] shrink-0 text-[11px] text-faint">{label}</span>
      <TextBox
        name="date"
        shown={dayjs(date).format('YYYY/MM/DD')}
        maxLength={10}
        onOpen={() => onOpen('date')}
        onLeave={() => onOpen(null)}
        onCommit={(text) => {
          const day = parseDateText(text, date);
          if (!day) return false;
          props.onDate(day);
          return true;
        }}
      />
      <button type="button" title="日历" onMouseDown={keepFocus} onClick={() => onOpen(open === 'date' ? null : 'date')} className="t-fast rounded p-0.5 text-faint hover:bg-raised">
        <CalendarDays aria-hidden="true" size={13} />
      </button>
      <TextBox
        name="time"
        shown={emptyTime ? '' : time}
        placeholder="--:--"
        maxLength={5}
        width={72}
        onOpen={() => onOpen('time')}
        onLeave={() => onOpen(null)}
        onCommit={(text) => {
          const value = parseTimeText(text);
          if (!value) return false;
          props.onTime(value);
          return true;
        }}
      />
      <button type="button" title="选时刻" onMouseDown={keepFocus} onClick={() => onOpen(open === 'time' ? null : 'time')} className="t-fast rounded p-0.5 text-faint hover:bg-raised">
        <Clock aria-hidden="true" size={13} />
      </button>
      {open && (
        <div className={'absolute top-full z-[70] mt-[5px] ' + (open === 'date' ? 'left-0' : 'right-0')}>{props.renderPop(open)}</div>
      )}
    </div>
  );
}

const popBox = 'rounded-xl border border-line bg-panel p-2 shadow-pop';

/** A press on a picker or a field's picker button leaves the focus in the field being edited. */
export const keepFocus = (event: MouseEvent<Element>) => event.preventDefault();

/** The days of a 42-day grid that have an event occurrence or an open or done to-do due. */
function busyDays(days: readonly string[]): Set<string> {
  const { events, todos } = useSchedule.getState();
  const busy = new Set<string>();
  const shown = new Set(days);
  for (const todo of todos) if (todo.dueAt && shown.has(dayKey(todo.dueAt))) busy.add(dayKey(todo.dueAt));
  for (const day of days) if (!busy.has(day) && occurrencesOn(events, day).length > 0) busy.add(day);
  return busy;
}

export function DatePop({ value, onPick, onClose }: { value: string; onPick: (day: string) => void; onClose: () => void }) {
  const [month, setMonth] = useState(() => dayjs(value).startOf('month'));
  const days = useMemo(() => monthGridDays(month).map((d) => d.format('YYYY-MM-DD')), [month]);
  const events = useSchedule((s) => s.events);
  const todos = useSchedule((s) => s.todos);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const busy = useMemo(() => busyDays(days), [days, events, todos]);
  const now = nowMs();
  const today = dayKey(now);
  const pick = (day: string) => {
    onPick(day);
    onClose();
  };
  return (
    <div data-date-pop="" onMouseDown={keepFocus} className={popBox + ' w-[220px] select-none text-[12px]'}>
      <div className="mb-1 flex items-center justify-between">
        <button type="button" title="上个月" onClick={() => setMonth(month.subtract(1, 'month'))} className="t-fast rounded p-1 text-sub hover:bg-raised">
          <ChevronLeft aria-hidden="true" size={14} />
        </button>
        <span className="text-[13px] font-medium text-ink">{month.format('YYYY 年 M 月')}</span>
        <button type="button" title="下个月" onClick={() => setMonth(month.add(1, 'month'))} className="t-fast rounded p-1 text-sub hover:bg-raised">
          <ChevronRight aria-hidden="true" size={14} />
        </button>
      </div>
      <div className="grid grid-cols-7 gap-0.5 text-center">
        {weekdayHeads(month).map((head) => (
          <span key={head} className="py-0.5 text-faint">
            {head}
          </span>
        ))}
        {days.map((key) => {
          const day = dayjs(key);
          const chosen = key === value;
          const tone = chosen
            ? 'bg-accent-deep font-semibold text-on-accent'
            : key === today
              ? 'font-semibold text-accent-deep hover:bg-raised'
              : day.month() === month.month()
                ? 'text-ink hover:bg-raised'
                : 'text-faint hover:bg-raised';
          return (
            <button key={key} type="button" data-day={key} onClick={() => pick(key)} className={'t-fast relative mx-auto h-[26px] w-[26px] rounded-full ' + tone}>
              {day.date()}
              {!chosen && busy.has(key) && <span aria-hidden="true" className="absolute bottom-0.5 left-1/2 h-1 w-1 -translate-x-1/2 rounded-full bg-accent" />}
            </button>
          );
        })}
      </div>
      <div className="mt-1.5 flex gap-1.5 border-t border-line pt-1.5">
        {(
          [
            ['今天', today],
            ['明天', dayKey(dayjs(now).add(1, 'day'))],
            ['下周一', nextMonday(now)],
          ] as const
        ).map(([label, day]) => (
          <button key={label} type="button" onClick={() => pick(day)} className="t-fast rounded-full border border-line px-2 py-0.5 text-[11px] text-sub hover:bg-raised">
            {label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function TimePop({ value, onPick, onClose }: { value: string; onPick: (time: string) => void; onClose: () => void }) {
  // Which column the click landed in decides whether the picker stays open: an hour keeps it
  // open for the minute, a minute finishes the pick.
  const onClickCapture = (e: MouseEvent<HTMLDivElement>) => {
    const column = (e.target as Element).closest('[data-timepicker] > div');
    minutePicked = !!column && column === column.parentElement?.lastElementChild;
  };
  let minutePicked = false;
  return (
    <div data-time-pop="" onMouseDown={keepFocus} className={popBox + ' w-[152px]'} onClickCapture={onClickCapture}>
      <TimeColumns
        value={value}
        now={dayjs(nowMs()).format('HH:mm')}
        height={196}
        onPick={(next) => {
          onPick(next);
          if (minutePicked) onClose();
        }}
      />
    </div>
  );
}

export function EndPop({ start, value, onPick, onClose }: { start: number; value: string; onPick: (time: string) => void; onClose: () => void }) {
  return (
    <div data-end-pop="" onMouseDown={keepFocus} className={popBox + ' w-[176px] p-1'}>
      {endChoices(start).map((choice) => (
        <button
          key={choice.minutes}
          type="button"
          aria-selected={choice.time === value}
          onClick={() => {
            onPick(choice.time);
            onClose();
          }}
          className={
            't-fast flex h-7 w-full items-center justify-between rounded px-2 text-[12px] hover:bg-raised ' +
            (choice.time === value ? 'bg-accent-ghost text-accent-deep' : 'text-ink')
          }
        >
          <span className="tabular-nums">
            {choice.time}
            {choice.nextDay && <span className="ml-1 text-[10px] text-faint">次日</span>}
          </span>
          <span className="text-[11px] text-faint">{choice.length}</span>
        </button>
      ))}
    </div>
  );
}

// ---------------------------------------------------------------------------------------------
// The editor's date and clock fields

/**
 * Floats a field's picker below the field, inside the window and over the dialog; a press
 * elsewhere or Escape closes it. The field keeps the focus, and Enter stays the field's.
 */
function FloatingPicker({ anchor, onClose, children }: { anchor: HTMLElement; onClose: () => void; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const box = anchor.getBoundingClientRect();
  const pos = useAnchoredPosition(ref, { left: box.left, top: box.top, bottom: box.bottom + 4 });
  useDismiss((target) => !!(ref.current?.contains(target) || anchor.contains(target)), onClose, undefined, { onEnter: 'pass' });
  return createPortal(
    <div ref={ref} data-picker-for={anchor.getAttribute('aria-label') ?? undefined} className="fixed z-[70]" style={{ left: pos.left, top: pos.top }}>
      {children}
    </div>,
    document.body,
  );
}

/** What a field's text gives once it is complete: "YYYY-MM-DD", "HH:mm", '' for an empty field, or null. */
function typedValue(kind: 'date' | 'time', text: string, value: string, complete: boolean): string | null {
  if (text.trim() === '') return '';
  if (kind === 'time') {
    if (complete && !/^\d{1,2}:\d{2}$/.test(text.trim())) return null;
    return parseTimeText(text);
  }
  if (complete && text.replace(/\D/g, '').length !== 8) return null;
  return parseDateText(text, value || dayKey(nowMs()));
}

export interface PickedFieldProps {
  kind: 'date' | 'time';
  label: string;
  /** "YYYY-MM-DD" for a date, "HH:mm" for a clock time, '' when empty. */
  value: string;
  onChange: (value: string) => void;
  /** The field's width in px; none: it takes the room left in its row. */
  width?: number;
  className?: string;
  /** Marks for the form around the field (data-field, data-guessed). */
  field?: string;
  guessed?: boolean;
  /** A disabled field shows its value and opens no picker. */
  disabled?: boolean;
}

/**
 * A date or a clock time typed as text (never the browser's own date or time input, whose picker
 * differs from engine to engine), with our picker below it while it is clicked or focused: a month of
 * days, or hour and minute columns. A complete text ("2026/03/06", "14:30") counts at once; a
 * short one ("0306", "930") when the field is left or Enter is pressed; one that reads as nothing
 * goes back to the value.
 */
export function PickedField({ kind, label, value, onChange, width, className = '', field, guessed, disabled = false }: PickedFieldProps) {
  const shown = kind === 'date' && value ? dayjs(value).format('YYYY/MM/DD') : value;
  const [text, setText] = useState(shown);
  const [open, setOpen] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => setText(shown), [shown]);
  const commit = () => {
    const next = typedValue(kind, text, value, false);
    if (next === null) setText(shown);
    else if (next !== value) onChange(next);
    else setText(shown);
  };
  const pick = (next: string) => {
    setText(kind === 'date' ? dayjs(next).format('YYYY/MM/DD') : next);
    onChange(next);
  };
  return (
    <>
      <input
        ref={input}
        type="text"
        aria-label={label}
        data-picked-field={kind}
        data-field={field}
        data-guessed={guessed ? '1' : undefined}
        value={text}
        disabled={disabled}
        maxLength={10}
        placeholder={kind === 'date' ? '年/月/日' : '--:--'}
        onChange={(e) => {
          setText(e.target.value);
          const next = typedValue(kind, e.target.value, value, true);
          if (next !== null && next !== value) onChange(next);
        }}
        onFocus={() => setOpen(true)}
        onClick={() => setOpen(true)}
        onBlur={() => {
          commit();
          setOpen(false);
        }}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          commit();
          setOpen(false);
        }}
        className={className + ' tabular-nums'}
        style={width ? { width } : { flex: 1, minWidth: 0 }}
      />
      {open && !disabled && input.current && (
        <FloatingPicker anchor={input.current} onClose={() => setOpen(false)}>
          {kind === 'date' ? (
            <DatePop value={value || dayKey(nowMs())} onPick={pick} onClose={() => setOpen(false)} />
          ) : (
            <TimePop value={typedValue('time', text, value, false) || value || dayjs(nowMs()).format('HH:mm')} onPick={pick} onClose={() => setOpen(false)} />
          )}
        </FloatingPicker>
      )}
    </>
  );
}
