import { ChevronDown } from 'lucide-react';
import dayjs from 'dayjs';
import { useLayoutEffect, useRef, useState } from 'react';
import { pickHour, pickMinute } from './calendar';

const HOURS = Array.from({ length: 24 }, (_, i) => i);
const MINUTES = Array.from({ length: 60 }, (_, i) => i);
const pad = (n: number) => String(n).padStart(2, '0');

export interface TimeColumnsProps {
  value: string;
  now: string;
  onPick: (value: string) => void;
  height?: number;
}

function Column({
  head,
  items,
  picked,
  current,
  onPick,
}: {
  head: string;
  items: number[];
  picked: string | undefined;
  current: string | undefined;
  onPick: (n: number) => void;
}) {
  const list = useRef<HTMLDivElement>(null);
  // The picked item is centred on opening, and again when the value changes from outside (a time
  // typed into the field) and the item is out of sight; a pick among the visible ones keeps the
  // user's scroll position.
  const opened = useRef(false);
  useLayoutEffect(() => {
    const box = list.current;
    const item = box?.querySelector<HTMLElement>('[data-picked="1"]');
    if (!box || !item) return;
    const inSight = item.offsetTop >= box.scrollTop && item.offsetTop + item.offsetHeight <= box.scrollTop + box.clientHeight;
    if (!opened.current || !inSight) box.scrollTop = item.offsetTop - box.clientHeight / 2 + item.offsetHeight / 2;
    opened.current = true;
  }, [picked]);
  return (
    <div className="flex min-w-0 flex-1 flex-col">
      <div className="pb-1 text-center text-[11px] text-faint">{head}</div>
      <div ref={list} className="relative min-h-0 flex-1 overflow-y-auto">
        {items.map((n) => {
          const text = pad(n);
          const isPicked = text === picked;
          const isCurrent = text === current;
          return (
            <button
              key={n}
              type="button"
              data-picked={isPicked ? '1' : undefined}
              onClick={() => onPick(n)}
              className={
                't-fast block h-[26px] w-full rounded text-[12px] ' +
                (isPicked
                  ? 'bg-accent-deep text-on-accent'
                  : isCurrent
                    ? 'font-semibold text-accent-deep hover:bg-raised'
                    : 'text-ink hover:bg-raised')
              }
            >
              {text}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function TimeColumns({ value, now, onPick, height = 160 }: TimeColumnsProps) {
  const [hour, minute] = /^\d{2}:\d{2}$/.test(value) ? value.split(':') : [undefined, undefined];
  const [nowHour, nowMinute] = /^\d{2}:\d{2}$/.test(now) ? now.split(':') : [undefined, undefined];
  return (
    <div data-timepicker="columns" className="flex gap-1" style={{ height }}>
      <Column head="时" items={HOURS} picked={hour} current={nowHour} onPick={(h) => onPick(pickHour(value, h))} />
      <Column head="分" items={MINUTES} picked={minute} current={nowMinute} onPick={(m) => onPick(pickMinute(value, m))} />
    </div>
  );
}

export function TimePickerToggle({ value, onPick }: { value: string; onPick: (value: string) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button
        type="button"
        data-time-seg-toggle=""
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="t-fast flex h-8 w-full items-center justify-between rounded-md border border-line-control bg-bg px-2.5 text-[13px] hover:bg-raised"
      >
        <span className={value ? 'text-ink' : 'text-accent-deep'}>{value || '不定时刻'}</span>
        <ChevronDown aria-hidden="true" size={14} className={'t-fast text-faint' + (open ? ' rotate-180' : '')} />
      </button>
      {open && (
        <div className="mt-1">
          <TimeColumns value={value} now={dayjs().format('HH:mm')} onPick={onPick} height={80} />
        </div>
      )}
    </div>
  );
}
