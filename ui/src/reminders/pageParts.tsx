// Small pieces the reminders page draws in many places: the coloured icon tile of a kind or rule,
// and a clock time field typed as text with our own hour and minute picker.
import {
  Armchair,
  BellOff,
  CalendarClock,
  CalendarDays,
  Clock,
  GlassWater,
  ListTodo,
  Moon,
  Sunrise,
  Users,
  type LucideIcon,
} from 'lucide-react';
import { useRef, useState } from 'react';
import { useDismiss } from '../kit';
import { keepFocus, TextBox, TimePop } from '../schedule/TimeFields';
import { parseTimeText } from '../schedule/timeFields';
import type { RuleKey, Tone } from './timeline';
import type { ReminderKind } from './types';

export const toneVar = (tone: Tone): string => `var(--color-${tone})`;

export const KIND_ICON: Readonly<Record<ReminderKind, LucideIcon>> = {
  event: CalendarDays,
  todo: ListTodo,
  care_water: GlassWater,
  care_sit: Armchair,
  daily_brief: Sunrise,
  daily_review: Moon,
};

export const RULE_ICON: Readonly<Record<RuleKey, LucideIcon>> = {
  brief: Sunrise,
  review: Moon,
  water: GlassWater,
  sit: Armchair,
  quiet: BellOff,
  meeting: Users,
  eventLead: CalendarClock,
  todoLead: ListTodo,
};

export function IconTile({ icon: Icon, tone, size = 24 }: { icon: LucideIcon; tone: Tone; size?: number }) {
  const radius = size >= 34 ? 10 : size >= 30 ? 9 : 7;
  return (
    <span
      aria-hidden="true"
      className="flex shrink-0 items-center justify-center"
      style={{
        width: size,
        height: size,
        borderRadius: radius,
        color: toneVar(tone),
        background: `color-mix(in srgb, ${toneVar(tone)} 13%, transparent)`,
      }}
    >
      <Icon size={size >= 30 ? 15 : 13} />
    </span>
  );
}

/** The field's hour and minute columns; a press outside the field or Escape closes them. */
function ClockPop({ field, value, onChange, onClose }: { field: HTMLElement | null; value: string; onChange: (value: string) => void; onClose: () => void }) {
  useDismiss((target) => !!field?.contains(target), onClose, undefined, { onEnter: 'pass' });
  return (
    <div className="absolute top-full right-0 z-[70] mt-[5px]">
      <TimePop value={value} onPick={onChange} onClose={onClose} />
    </div>
  );
}

/** A "HH:mm" setting: typed as text (a bad entry goes back to the old value) or picked from columns. */
export function ClockField({ value, onChange, label }: { value: string; onChange: (value: string) => void; label: string }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  return (
    <div ref={root} data-clock-field={label} className="relative flex items-center gap-0.5">
      <TextBox
        name={label}
        shown={value}
        placeholder="--:--"
        maxLength={5}
        width={64}
        onOpen={() => setOpen(true)}
        onLeave={() => setOpen(false)}
        onCommit={(text) => {
          const next = parseTimeText(text);
          if (!next) return false;
          onChange(next);
          return true;
        }}
      />
      <button type="button" title="选时刻" aria-label="选时刻" onMouseDown={keepFocus} onClick={() => setOpen((o) => !o)} className="t-fast rounded p-0.5 text-faint hover:bg-raised">
        <Clock aria-hidden="true" size={13} />
      </button>
      {open && <ClockPop field={root.current} value={value} onChange={onChange} onClose={() => setOpen(false)} />}
    </div>
  );
}
