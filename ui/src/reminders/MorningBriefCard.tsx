// The morning brief as a chat card: today's events on a strip from 6:00 to midnight, the first few
// of them by time, the weather line and the counts of open and overdue to-dos.
import { CalendarDays, CloudSun } from 'lucide-react';
import { useEffect, useState } from 'react';
import { usePrefs } from '../prefs';
import { nowMs } from '../schedule/clock';
import { isDoneOn, isTodoOverdue, type Occurrence } from '../schedule/records';
import { useSchedule } from '../schedule/useSchedule';
import { greetingName, todayAtAGlance } from './brief';
import { clockText } from './time';
import { cachedWeatherLine, fetchWeatherLine, useReminders } from './useReminders';

const STRIP_FROM_HOUR = 6;
const STRIP_HOURS = 18;
const NO_END_MS = 45 * 60_000;
const MIN_BLOCK_PERCENT = 1.5;
const LIST_LENGTH = 4;
const HOUR_LABELS = ['08', '12', '16', '20'];

export function morningGreeting(nickname: string, count: number, open: number): string {
  return `早上好,${greetingName(nickname)}。今天 ${count} 件事${open > 0 ? `,另有待办 ${open} 条` : ''}:`;
}

/** Where a moment of the brief's day sits on the strip, in percent (may lie outside 0..100). */
export function stripPosition(t: number, dayStart: number): number {
  const hours = (t - dayStart) / 3_600_000;
  return ((hours - STRIP_FROM_HOUR) / STRIP_HOURS) * 100;
}

export interface StripBlock {
  occ: Occurrence;
  left: number;
  width: number;
  done: boolean;
}

/** One block per occurrence that overlaps 6:00 to 24:00; one without an end lasts 45 minutes. */
export function stripBlocks(occ: readonly Occurrence[], dayStart: number): StripBlock[] {
  return occ.flatMap((o) => {
    const start = Date.parse(o.startAt);
    const end = o.endAt ? Date.parse(o.endAt) : start + NO_END_MS;
    const from = stripPosition(start, dayStart);
    const to = stripPosition(end, dayStart);
    if (to <= 0 || from >= 100) return [];
    const left = Math.max(0, from);
    return [{ occ: o, left, width: Math.max(MIN_BLOCK_PERCENT, Math.min(100, to) - left), done: isDoneOn(o.event, dayStart) }];
  });
}

function useWeatherLine(city: string): string {
  const [line, setLine] = useState(cachedWeatherLine);
  useEffect(() => {
    let shown = true;
    void fetchWeatherLine(city).then((next) => {
      if (shown) setLine(next);
    });
    return () => {
      shown = false;
    };
  }, [city]);
  return line;
}

export function MorningBriefCard({ time = '07:30', onOpenSchedule }: { time?: string; onOpenSchedule?: () => void }) {
  const events = useSchedule((s) => s.events);
  const todos = useSchedule((s) => s.todos);
  const nickname = usePrefs((s) => s.nickname);
  const city = useReminders((s) => s.care.city);
  const weather = useWeatherLine(city);

  const now = nowMs();
  const { occ, open } = todayAtAGlance(events, todos, now);
  const dayStart = new Date(now).setHours(0, 0, 0, 0);
  const overdue = open.filter((t) => isTodoOverdue(t, now)).length;
  const nowAt = stripPosition(now, dayStart);

  return (
    <div data-testid="morning-brief-card" className="w-[340px] rounded-xl border border-line bg-bg p-3.5 text-[13px] text-ink card-shadow">
      <div className="flex items-center justify-between text-[12px]">
        <span className="font-medium text-accent-deep">早安简报</span>
        <span className="text-faint">{time}</span>
      </div>
      <p data-testid="brief-greeting" className="mt-1.5 leading-5">
        {morningGreeting(nickname, occ.length, open.length)}
      </p>

      {occ.length > 0 && (
        <div className="mt-2.5">
          <div data-testid="day-strip" className="relative h-3 overflow-hidden rounded bg-raised">
            {stripBlocks(occ, dayStart).map((b) => (
              <span
                key={b.occ.event.id + b.occ.startAt}
                data-block={b.occ.event.id}
                data-done={b.done ? '1' : undefined}
                className={'absolute inset-y-0.5 rounded-sm ' + (b.done ? 'bg-mute-line' : 'bg-accent')}
                style={{ left: `${b.left}%`, width: `${b.width}%` }}
              />
            ))}
            {nowAt >= 0 && nowAt <= 100 && (
              <span data-testid="strip-now" className="absolute inset-y-0 w-px bg-danger" style={{ left: `${nowAt}%` }} />
            )}
          </div>
          <div className="relative mt-0.5 h-3.5 text-[10px] text-faint">
            {HOUR_LABELS.map((label) => (
              <span key={label} className="absolute -translate-x-1/2" style={{ left: `${((Number(label) - STRIP_FROM_HOUR) / STRIP_HOURS) * 100}%` }}>
                {label}
              </span>
            ))}
          </div>
        </div>
      )}

      {occ.length > 0 ? (
        <ul data-testid="brief-list" className="mt-2 space-y-1">
          {occ.slice(0, LIST_LENGTH).map((o) => (
            <li key={o.event.id + o.startAt} className="flex items-baseline gap-2">
              <span className="w-11 shrink-0 tabular-nums text-sub">{o.event.allDay ? '全天' : clockText(Date.parse(o.startAt))}</span>
              <span className="min-w-0 truncate">{o.event.title}</span>
              {o.event.location && <span className="ml-auto shrink-0 truncate text-[12px] text-faint">{o.event.location}</span>}
            </li>
          ))}
        </ul>
      ) : (
        <p className="mt-2 text-sub">今天没有安排,轻松一点。</p>
      )}

      {weather && (
        <p data-testid="brief-weather" className="mt-2 flex items-center gap-1.5 text-sub">
          <CloudSun aria-hidden="true" size={14} className="shrink-0 text-faint" />
          {weather}
        </p>
      )}

      {(overdue > 0 || open.length > 0) && (
        <p data-testid="brief-counts" className="mt-2 flex items-center gap-1.5 text-[12px]">
          {overdue > 0 && <span className="text-danger">{overdue} 条逾期</span>}
          {overdue > 0 && open.length > 0 && <span className="text-faint">·</span>}
          {open.length > 0 && <span className="text-sub">{open.length} 条待办</span>}
        </p>
      )}

      <button
        type="button"
        onClick={onOpenSchedule}
        className="t-fast mt-3 flex h-8 items-center gap-1.5 rounded-md border border-line px-2.5 text-[12px] text-accent-deep hover:bg-accent-ghost"
      >
        <CalendarDays aria-hidden="true" size={14} />
        查看日程
      </button>
    </div>
  );
}
