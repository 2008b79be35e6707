import { ChevronLeft, ChevronRight } from 'lucide-react';
import dayjs, { type Dayjs } from 'dayjs';
import { useState } from 'react';
import { monthGridDays, monthGridRows, weekdayHeads } from './calendar';

export interface MonthPickerProps {
  value: string;
  onPick: (dayKey: string) => void;
  month?: Dayjs;
  onMonthChange?: (firstDay: Dayjs) => void;
}

export function MonthPicker({ value, onPick, month, onMonthChange }: MonthPickerProps) {
  const [own, setOwn] = useState(() => (value ? dayjs(value) : dayjs()).startOf('month'));
  const shown = (month ?? own).startOf('month');
  const go = (delta: number) => {
    const next = shown.add(delta, 'month').startOf('month');
    if (month) onMonthChange?.(next);
    else setOwn(next);
  };
  const days = monthGridDays(shown).slice(0, monthGridRows(shown) * 7);
  const today = dayjs().format('YYYY-MM-DD');

  return (
    <div className="select-none text-[12px]">
      <div className="mb-1 flex items-center justify-between">
        <button type="button" title="上个月" onClick={() => go(-1)} className="t-fast rounded p-1 text-sub hover:bg-raised">
          <ChevronLeft aria-hidden="true" size={14} />
        </button>
        <span className="text-[13px] font-medium text-ink">{shown.format('YYYY 年 M 月')}</span>
        <button type="button" title="下个月" onClick={() => go(1)} className="t-fast rounded p-1 text-sub hover:bg-raised">
          <ChevronRight aria-hidden="true" size={14} />
        </button>
      </div>
      <div className="grid grid-cols-7 gap-0.5 text-center">
        {weekdayHeads(shown).map((head) => (
          <span key={head} className="py-0.5 text-faint">
            {head}
          </span>
        ))}
        {days.map((day) => {
          const key = day.format('YYYY-MM-DD');
          const inMonth = day.month() === shown.month();
          const selected = key === value;
          const isToday = key === today;
          const tone = selected
            ? 'bg-accent-deep font-semibold text-on-accent'
            : isToday
              ? 'font-semibold text-accent-deep ring-1 ring-accent'
              : inMonth
                ? 'text-ink hover:bg-raised'
                : 'text-faint hover:bg-raised';
          return (
            <button
              key={key}
              type="button"
              data-day={key}
              aria-pressed={selected}
              onClick={() => onPick(key)}
              className={'t-fast mx-auto h-[26px] w-[26px] rounded-full ' + tone}
            >
              {day.date()}
            </button>
          );
        })}
      </div>
    </div>
  );
}
