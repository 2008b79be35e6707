// The focus page: the card with the timer ring and its buttons, the link to a to-do, the charts
// of the last fourteen days and of the to-dos, and the records by day or as a month heat
// calendar. The one-second tick reaches only the ring (and the rail badge): the charts and the
// stream read the records alone.
import dayjs from 'dayjs';
import { ChevronDown, ChevronLeft, ChevronRight, Timer } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { AnchoredPopover, monthGridDays, ProgressRing, useCardsInView, weekdayHeads } from '../kit';
import { usePrefs } from '../prefs';
import { nowMs } from '../schedule/clock';
import { byDue, dayKey, type Todo } from '../schedule/records';
import { TodoPickList } from '../schedule/TodoPickList';
import { useSchedule } from '../schedule/useSchedule';
import { PageWithChat } from '../shell/PageWithChat';
import { pushToast } from '../undo/toasts';
import {
  BREAK_MS,
  breakRemainingMs,
  focusByTodo,
  focusDailySeries,
  focusEffectiveMs,
  focusElapsedMs,
  focusTodayTotals,
  focusTotals,
  isFutureRecord,
  isPomodoro,
  POMODORO_MIN,
  type FocusMode,
  type FocusRecord,
} from './focusRecords';
import {
  END_CHIP_TEXT,
  focusDayBars,
  focusDayGroups,
  focusDayLabel,
  focusPhase,
  focusPickedDay,
  formatMinSec,
  HEAT_MIX_PCT,
  heatLevel,
  longestFocusDay,
  PHASE_TEXT,
  tomatoSigns,
  type FocusDayGroup,
  type FocusPhase,
} from './focusView';
import { useFocus } from './useFocus';

const WEEKDAY_CHARS = '日一二三四五六';

function todoTitle(todos: readonly Todo[], id: string): string {
  return todos.find((t) => t.id === id)?.title ?? id;
}

export function TomatoRow({ count, max = 8 }: { count: number; max?: number }) {
  const { signs, rest } = tomatoSigns(count, max);
  if (count <= 0) return null;
  return (
    <span data-testid="tomato-row" title={`今天 ${count} 个番茄`} className="flex items-center gap-0.5 text-[12px]">
      {Array.from({ length: signs }, (_, i) => (
        <span key={i} aria-hidden="true">
          🍅
        </span>
      ))}
      {rest > 0 && <span className="text-faint">+{rest}</span>}
    </span>
  );
}

function usePhase(): FocusPhase {
  return useFocus((s) => focusPhase(s.active, s.breakAt, nowMs()));
}

function useSecondClock(on: boolean): number {
  const [now, setNow] = useState(nowMs);
  useEffect(() => {
    if (!on) return;
    const timer = setInterval(() => setNow(nowMs()), 1000);
    return () => clearInterval(timer);
  }, [on]);
  return now;
}

export function FocusRing({ mode }: { mode: FocusMode }) {
  const active = useFocus((s) => s.active);
  const breakAt = useFocus((s) => s.breakAt);
  const clock = useSecondClock(!active && breakAt !== null);
  const now = active ? active.lastTick : clock;
  const phase = focusPhase(active, breakAt, now);
  let ratio: number | null = null;
  let big: string;
  let line: string;
  let color = 'var(--color-accent)';
  if (phase === 'break') {
    const remaining = breakRemainingMs(breakAt, now);
    ratio = 1 - remaining / BREAK_MS;
    big = formatMinSec(remaining);
    line = '休息一下 · 结束后开始下一个';
    color = 'var(--color-success)';
  } else if (active) {
    const elapsed = focusElapsedMs(active, now);
    const pomodoro = active.mode === 'pomodoro' && active.plannedMs !== null;
    if (pomodoro) {
      ratio = Math.min(1, elapsed / active.plannedMs!);
      big = formatMinSec(active.plannedMs! - elapsed);
    } else {
      ratio = phase === 'paused' ? null : 1;
      big = formatMinSec(elapsed);
    }
    line = phase === 'paused' ? '暂停中' : pomodoro ? '还剩' : '已专注';
    if (phase === 'paused') color = 'var(--color-warn)';
    if (!pomodoro && phase !== 'paused') color = 'color-mix(in srgb, var(--color-accent) 25%, transparent)';
  } else {
    big = mode === 'pomodoro' ? formatMinSec(POMODORO_MIN * 60_000) : '0:00';
    line = mode === 'pomodoro' ? '还没开始' : '正计时 · 还没开始';
  }
  return (
    <ProgressRing size={240} radius={104} stroke={6} ratio={ratio} arcColor={color} arcTestId="focus-ring-arc">
      <div className="flex flex-col items-center gap-1">
        <span data-testid="focus-time" className="text-[44px] font-semibold tabular-nums text-ink">
          {big}
        </span>
        <span data-testid="focus-line" className="text-[12px] text-faint">
          {line}
        </span>
      </div>
    </ProgressRing>
  );
}

function TodoLinkPicker({ anchorSel, onPick, onClose }: { anchorSel: string; onPick: (id: string) => void; onClose: () => void }) {
  const todos = useSchedule((s) => s.todos);
  const open = todos.filter((t) => !t.done).sort(byDue);
  return (
    <AnchoredPopover anchorSel={anchorSel} onClose={onClose} width={260}>
      <TodoPickList testId="todo-link-picker" todos={open} onPick={onPick} />
    </AnchoredPopover>
  );
}

const CARD_TINT: Record<FocusPhase, string> = {
  running: 'border-accent bg-accent-ghost',
  stopwatch: 'border-accent bg-accent-ghost',
  paused: 'border-warn bg-warn-soft',
  break: 'border-success bg-success-soft',
  idle: 'border-line bg-bg',
};

function FocusCard() {
  const phase = usePhase();
  const sessionMode = useFocus((s) => s.active?.mode ?? null);
  const sessionTodo = useFocus((s) => (s.active ? (s.active.todoId ?? null) : undefined));
  const todos = useSchedule((s) => s.todos);
  const [mode, setMode] = useState<FocusMode>('pomodoro');
  const [chosenTodo, setChosenTodo] = useState<string | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const running = sessionMode !== null;
  const shownMode = sessionMode ?? mode;
  const linked = sessionTodo !== undefined ? sessionTodo : chosenTodo;
  const store = useFocus.getState;
  const start = () => store().start({ mode, plannedMin: POMODORO_MIN, todoId: chosenTodo ?? undefined });
  const link = (id: string | null) => {
    if (running) store().linkTodo(id);
    else setChosenTodo(id);
  };
  const openPicker = () => {
    if (!todos.some((t) => !t.done)) {
      pushToast({ text: '现在没有未完成的待办可关联', icon: 'bell', ttl: 8000 });
      return;
    }
    setPickerOpen(true);
  };
  const modeButton = (value: FocusMode, label: string) => (
    <button
      type="button"
      data-testid={'focus-mode-' + value}
      aria-pressed={shownMode === value}
      disabled={running}
      title={running ? '跑着的时候不能切 —— 先结束这一段' : undefined}
      onClick={() => setMode(value)}
      className={'t-fast rounded-md px-3 py-1 text-[12px] disabled:cursor-not-allowed ' + (shownMode === value ? 'bg-bg font-medium text-ink shadow-card' : 'text-faint')}
    >
      {label}
    </button>
  );
  const button = (label: string, onClick: () => void, primary = false) => (
    <button
      type="button"
      onClick={onClick}
      className={'t-fast rounded-lg px-4 py-1.5 text-[13px] ' + (primary ? 'bg-accent text-on-accent hover:bg-accent-hover' : 'border border-line bg-bg text-sub hover:bg-raised')}
    >
      {label}
    </button>
  );
  return (
    <section data-testid="focus-card" data-phase={phase} className={'flex flex-col items-center gap-4 rounded-2xl border p-6 ' + CARD_TINT[phase]}>
      <div className="flex rounded-lg bg-raised p-0.5">
        {modeButton('pomodoro', `番茄 ${POMODORO_MIN} 分`)}
        {modeButton('stopwatch', '正计时')}
      </div>
      <FocusRing mode={shownMode} />
      {linked && (
        <div data-testid="focus-todo-title" className="max-w-[320px] truncate text-[13px] text-sub">
          {todoTitle(todos, linked)}
        </div>
      )}
      <div className="flex gap-2">
        {phase === 'break' && (
          <>
            {button('开始下一个', start, true)}
            {button('跳过休息', () => store().skipBreak())}
          </>
        )}
        {phase === 'idle' && button('开始', start, true)}
        {(phase === 'running' || phase === 'stopwatch') && button('暂停', () => store().pause(), true)}
        {phase === 'paused' && button('继续', () => store().resume(), true)}
        {running && (
          <>
            {button('结束', () => store().stop())}
            {button('放弃', () => store().abandon())}
          </>
        )}
      </div>
      <div className="flex items-center gap-2 text-[12px] text-sub">
        {linked ? (
          <>
            <span>为</span>
            <button type="button" data-testid="focus-link" onClick={openPicker} className="max-w-[220px] truncate rounded-md bg-bg px-2 py-0.5 text-ink hover:bg-raised">
              {todoTitle(todos, linked)}
            </button>
            <button type="button" onClick={() => link(null)} className="text-faint hover:text-sub">
              不关联
            </button>
          </>
        ) : (
          <>
            <button type="button" data-testid="focus-link" onClick={openPicker} className="rounded-md px-2 py-0.5 text-accent-deep hover:bg-accent-ghost">
              关联一条待办
            </button>
            <span className="text-faint">可不选</span>
          </>
        )}
      </div>
      {pickerOpen && (
        <TodoLinkPicker
          anchorSel='[data-testid="focus-link"]'
          onClose={() => setPickerOpen(false)}
          onPick={(id) => {
            link(id);
            setPickerOpen(false);
          }}
        />
      )}
      <p className="max-w-[420px] text-center text-[12px] leading-5 text-faint">
        {shownMode === 'pomodoro' ? (
          <>
            到点会响一声并自动记上,<b className="text-sub">勿扰时段也响</b> —— 那是你自己按下的这件事的回执,不是外面来的打扰。
          </>
        ) : (
          '停下来的时候记多少就是多少,不凑整。'
        )}
      </p>
    </section>
  );
}

export function FocusDaysChart({ records, now }: { records: readonly FocusRecord[]; now: number }) {
  const today = dayKey(now);
  const series = focusDailySeries(records, 14, now);
  const bars = focusDayBars(series, today);
  const totals = focusTotals(records, now);
  const minutes = series.reduce((sum, d) => sum + d.minutes, 0);
  const pomodoros = series.reduce((sum, d) => sum + d.pomodoros, 0);
  const best = longestFocusDay(series);
  return (
    <section data-testid="focus-days-chart" className="min-w-[420px] flex-1 rounded-xl border border-line bg-bg p-4 card-shadow">
      <div className="flex items-center text-[13px] font-semibold text-sub">
        最近 14 天
        <span className="ml-auto text-[12px] font-normal text-faint">
          总共 {totals.pomodoros} 个番茄 · {totals.minutes} 分
        </span>
      </div>
      <div className="mt-2 flex gap-4 text-[12px] text-sub">
        <span>
          <b className="text-[18px] text-ink tabular-nums">{minutes}</b> 分钟
        </span>
        <span>
          <b className="text-[18px] text-ink tabular-nums">{pomodoros}</b> 个番茄
        </span>
        {best && (
          <span data-testid="focus-longest" className="ml-auto text-faint">
            最长的一天 {dayjs(best.key).format('M月D日')} · {best.minutes} 分
          </span>
        )}
      </div>
      <div className="mt-3 flex h-[120px] items-end gap-1.5">
        {bars.map((bar) => (
          <div key={bar.key} className="flex h-full flex-1 flex-col items-center justify-end gap-1">
            <div
              data-bar={bar.key}
              data-height={bar.heightPct}
              title={`${dayjs(bar.key).format('M月D日')} ${bar.minutes} 分钟 ${bar.pomodoros} 个番茄`}
              className="w-full rounded-t-[4px]"
              style={{
                height: `${bar.heightPct}%`,
                background:
                  bar.tone === 'empty'
                    ? 'var(--color-line)'
                    : bar.tone === 'today'
                      ? 'var(--color-accent)'
                      : 'color-mix(in srgb, var(--color-accent) 42%, transparent)',
              }}
            />
            <span className="text-[10px] text-faint">{WEEKDAY_CHARS[dayjs(bar.key).day()]}</span>
          </div>
        ))}
      </div>
    </section>
  );
}

export function FocusTodoChart({ records, now }: { records: readonly FocusRecord[]; now: number }) {
  const todos = useSchedule((s) => s.todos);
  const { rows, loose } = focusByTodo(records, now);
  const top = rows[0]?.minutes ?? 0;
  return (
    <section data-testid="focus-todo-chart" className="min-w-[420px] flex-1 rounded-xl border border-line bg-bg p-4 card-shadow">
      <div className="text-[13px] font-semibold text-sub">花在哪几条上</div>
      {rows.length === 0 ? (
        <p className="mt-3 text-[12px] leading-5 text-faint">还没有关联过待办的专注 —— 开始前点「关联一条待办」,这儿就有分布了。</p>
      ) : (
        <ul className="mt-3 flex flex-col gap-2 text-[12px]">
          {rows.map((row) => (
            <li key={row.todoId} data-todo-row={row.todoId} className="flex flex-col gap-1">
              <div className="flex text-sub">
                <span className="min-w-0 flex-1 truncate">{todoTitle(todos, row.todoId)}</span>
                <span className="tabular-nums">{row.minutes} 分</span>
              </div>
              <div className="h-1.5 rounded-full bg-raised">
                <div className="h-full rounded-full bg-accent" style={{ width: `${top > 0 ? Math.round((row.minutes / top) * 100) : 0}%` }} />
              </div>
            </li>
          ))}
        </ul>
      )}
      {loose > 0 && (
        <div data-testid="focus-loose" className="mt-2 flex text-[12px] text-faint">
          <span className="flex-1">没关联待办的</span>
          <span className="tabular-nums">{loose} 分</span>
        </div>
      )}
    </section>
  );
}

function RecordRow({ record, now, todos }: { record: FocusRecord; now: number; todos: readonly Todo[] }) {
  const pomodoro = isPomodoro(record);
  const future = isFutureRecord(record, now);
  return (
    <li data-record={record.id} className="flex h-8 items-center gap-2 px-2 text-[12px] text-sub">
      <span aria-hidden="true">{pomodoro ? '🍅' : <Timer size={13} className="text-faint" />}</span>
      <span className="tabular-nums">
        {dayjs(record.startAt).format('HH:mm')} – {dayjs(record.endAt).format('HH:mm')}
      </span>
      <span className="tabular-nums text-ink">{Math.floor(focusEffectiveMs(record) / 60_000)} 分</span>
      <span className={'rounded px-1.5 py-0.5 text-[11px] ' + (pomodoro ? 'bg-success-soft text-success-ink' : 'bg-raised text-faint')}>{END_CHIP_TEXT[record.endedBy] ?? record.endedBy}</span>
      {future && (
        <>
          <span
            className="rounded bg-warn-soft px-1.5 py-0.5 text-[11px] text-warn-ink"
            title="这一段的开始时刻还没到。可能是另一台设备的时区,也可能是那台机器的时间不对 —— 不是你记的就删掉它。"
          >
            时间在未来
          </span>
          <button type="button" data-testid="focus-record-remove" onClick={() => useFocus.getState().remove(record.id)} className="text-danger-ink hover:underline">
            删掉
          </button>
        </>
      )}
      {record.todoId && <span className="min-w-0 truncate text-faint">{todoTitle(todos, record.todoId)}</span>}
    </li>
  );
}

function dayTotals(records: readonly FocusRecord[]): { p: number; m: number } {
  let ms = 0;
  let p = 0;
  for (const r of records) {
    ms += focusEffectiveMs(r);
    if (isPomodoro(r)) p += 1;
  }
  return { p, m: Math.floor(ms / 60_000) };
}

function GroupHead({ day, records, today, open, onToggle }: { day: string; records: FocusRecord[]; today: string; open?: boolean; onToggle?: () => void }) {
  const { p, m } = dayTotals(records);
  const Chevron = open ? ChevronDown : ChevronRight;
  const body = (
    <>
      <span className="font-medium text-ink">{focusDayLabel(day, today)}</span>
      {onToggle && <Chevron aria-hidden="true" size={13} className="text-faint" />}
      <TomatoRow count={p} />
      <span className="ml-auto text-faint">{records.length > 0 ? `${p} 个番茄 · ${m} 分` : '这天没有记录'}</span>
    </>
  );
  if (!onToggle) return <div className="flex items-center gap-2 px-2 py-1.5 text-[12px]">{body}</div>;
  return (
    <button type="button" data-group-head={day} onClick={onToggle} className="t-fast flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-[12px] hover:bg-raised">
      {body}
    </button>
  );
}

// The height of a day in the list before it is first drawn: its head and, when open, its rows.
const GROUP_HEAD_PX = 30;
const RECORD_ROW_PX = 32;

/** The records by day, or the month calendar; `drawn` says which days the page's view has reached. */
export function FocusRecordStream({ records, now, drawn }: { records: readonly FocusRecord[]; now: number; drawn: (day: string) => boolean }) {
  const todos = useSchedule((s) => s.todos);
  const weekStart = usePrefs((s) => s.weekStart);
  const [view, setView] = useState<'list' | 'cal'>('list');
  const [closedRecent, setClosedRecent] = useState<Set<string>>(new Set());
  const [openedOld, setOpenedOld] = useState<Set<string>>(new Set());
  const [month, setMonth] = useState(() => dayjs(now).startOf('month'));
  const [picked, setPicked] = useState<string | null>(null);
  const today = dayKey(now);
  const yesterday = dayjs(today).subtract(1, 'day').format('YYYY-MM-DD');
  const groups = useMemo(() => focusDayGroups(records), [records]);
  const recent = (key: string) => key === today || key === yesterday;
  const isOpen = (key: string) => (recent(key) ? !closedRecent.has(key) : openedOld.has(key));
  const toggle = (key: string) => {
    const flip = (set: Set<string>) => {
      const next = new Set(set);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    };
    if (recent(key)) setClosedRecent(flip);
    else setOpenedOld(flip);
  };
  const someClosed = groups.some((g) => !isOpen(g.key));
  const setAll = (open: boolean) => {
    const keys = groups.map((g) => g.key);
    setClosedRecent(open ? new Set() : new Set(keys.filter(recent)));
    setOpenedOld(open ? new Set(keys.filter((k) => !recent(k))) : new Set());
  };
  const switcher = (
    <div className="flex rounded-lg bg-raised p-0.5 text-[12px]">
      {(['list', 'cal'] as const).map((v) => (
        <button key={v} type="button" data-testid={'stream-' + v} aria-pressed={view === v} onClick={() => setView(v)} className={'rounded-md px-2.5 py-0.5 ' + (view === v ? 'bg-bg text-ink shadow-card' : 'text-faint')}>
          {v === 'list' ? '列表' : '日历'}
        </button>
      ))}
    </div>
  );
  return (
    <section data-testid="focus-stream" className="rounded-xl border border-line bg-bg p-4 card-shadow">
      <div className="mb-2 flex items-center gap-3">
        <span className="text-[13px] font-semibold text-sub">记录</span>
        {switcher}
        {view === 'list' && groups.length > 0 && (
          <button type="button" data-testid="stream-all" onClick={() => setAll(someClosed)} className="ml-auto text-[12px] text-accent-deep hover:underline">
            {someClosed ? '全部展开' : '全部折叠'}
          </button>
        )}
      </div>
      {records.length === 0 ? (
        <div className="py-6 text-center text-[12px] leading-6 text-faint">
          <div className="text-[13px] text-sub">还没有专注记录</div>
          <div>按一次开始就有了。</div>
          <div>中途结束也会照实记 —— 十五分钟就是十五分钟,不会凑成一个番茄。</div>
        </div>
      ) : view === 'list' ? (
        <div className="flex flex-col gap-1">
          {groups.map((g) =>
            drawn(g.key) ? (
              <div key={g.key} data-group={g.key}>
                <GroupHead day={g.key} records={g.records} today={today} open={isOpen(g.key)} onToggle={() => toggle(g.key)} />
                {isOpen(g.key) && (
                  <ul>
                    {g.records.map((r) => (
                      <RecordRow key={r.id} record={r} now={now} todos={todos} />
                    ))}
                  </ul>
                )}
              </div>
            ) : (
              <div
                key={g.key}
                data-group={g.key}
                data-shell=""
                aria-hidden="true"
                style={{ height: GROUP_HEAD_PX + (isOpen(g.key) ? g.records.length * RECORD_ROW_PX : 0) }}
              />
            ),
          )}
        </div>
      ) : (
        <FocusHeatCalendar
          groups={groups}
          now={now}
          month={month}
          weekStart={weekStart}
          picked={picked}
          onMonth={(m) => {
            setMonth(m);
            setPicked(null);
          }}
          onPick={setPicked}
          todos={todos}
        />
      )}
    </section>
  );
}

function FocusHeatCalendar({
  groups,
  now,
  month,
  weekStart,
  picked,
  onMonth,
  onPick,
  todos,
}: {
  groups: FocusDayGroup[];
  now: number;
  month: dayjs.Dayjs;
  weekStart: number;
  picked: string | null;
  onMonth: (m: dayjs.Dayjs) => void;
  onPick: (day: string) => void;
  todos: readonly Todo[];
}) {
  const today = dayKey(now);
  const byDay = new Map(groups.map((g) => [g.key, g.records.filter((r) => !isFutureRecord(r, now))]));
  void weekStart; // the grid follows the week start through the date library's locale
  const cells = monthGridDays(month).map((d) => d.format('YYYY-MM-DD'));
  const minutesOf = (key: string) => dayTotals(byDay.get(key) ?? []);
  const max = Math.max(0, ...cells.map((k) => minutesOf(k).m));
  const monthPrefix = month.format('YYYY-MM');
  const monthTotals = dayTotals(cells.filter((k) => k.startsWith(monthPrefix)).flatMap((k) => byDay.get(k) ?? []));
  const withRecords = new Set([...byDay].filter(([, list]) => list.length > 0).map(([k]) => k));
  const day = focusPickedDay(picked, withRecords, monthPrefix, today);
  const dayRecords = groups.find((g) => g.key === day)?.records ?? [];
  return (
    <div data-testid="focus-calendar">
      <div className="mb-2 flex items-center gap-2 text-[13px]">
        <button type="button" title="上一个月" onClick={() => onMonth(month.subtract(1, 'month'))} className="rounded p-1 text-sub hover:bg-raised">
          <ChevronLeft aria-hidden="true" size={14} />
        </button>
        <span className="font-medium text-ink">
          {month.year()} 年 {month.month() + 1} 月
        </span>
        <button type="button" title="下一个月" onClick={() => onMonth(month.add(1, 'month'))} className="rounded p-1 text-sub hover:bg-raised">
          <ChevronRight aria-hidden="true" size={14} />
        </button>
        <span className="ml-auto text-[12px] text-faint">
          这个月 {monthTotals.p} 个番茄 · {monthTotals.m} 分
        </span>
      </div>
      <div className="grid grid-cols-7 gap-1 text-center text-[11px] text-faint">
        {weekdayHeads(month).map((h) => (
          <span key={h}>{h}</span>
        ))}
      </div>
      <div className="mt-1 grid grid-cols-7 gap-1">
        {cells.map((key) => {
          const { p, m } = minutesOf(key);
          const level = heatLevel(m, max);
          const after = key > today;
          const other = !key.startsWith(monthPrefix);
          const signs = tomatoSigns(p, 4);
          return (
            <button
              type="button"
              key={key}
              data-cell={key}
              data-level={level}
              disabled={after}
              title={dayjs(key).format('M月D日') + (m > 0 ? ` · ${p} 个番茄 · ${m} 分` : '')}
              onClick={() => onPick(key)}
              className={
                'flex h-[58px] flex-col items-start rounded-md p-1 text-left text-[11px] ' +
                (key === day ? 'ring-2 ring-accent ' : key === today ? 'ring-1 ring-accent ' : '') +
                (other ? 'opacity-45 ' : '') +
                (after ? 'cursor-default' : 'hover:brightness-95')
              }
              style={{ background: `color-mix(in srgb, var(--color-accent) ${HEAT_MIX_PCT[level]}%, var(--color-panel))` }}
            >
              {!after && (
                <>
                  <span className="text-ink">{dayjs(key).date()}</span>
                  {m > 0 && <span className="text-sub tabular-nums">{m} 分</span>}
                  {signs.signs > 0 && (
                    <span className="text-[9px]">
                      {'🍅'.repeat(signs.signs)}
                      {signs.rest > 0 && `+${signs.rest}`}
                    </span>
                  )}
                </>
              )}
            </button>
          );
        })}
      </div>
      <div className="mt-3">
        <GroupHead day={day} records={dayRecords} today={today} />
        <ul>
          {dayRecords.map((r) => (
            <RecordRow key={r.id} record={r} now={now} todos={todos} />
          ))}
        </ul>
      </div>
    </div>
  );
}

function FocusHeader() {
  const phase = usePhase();
  const records = useFocus((s) => s.records);
  const today = focusTodayTotals(records, nowMs());
  return (
    <header className="flex h-[46px] shrink-0 items-center gap-3 border-b border-line px-5">
      <h2 className="text-[15px] font-semibold text-ink">专注</h2>
      <span data-testid="focus-state" className="text-[12px] text-faint">
        {PHASE_TEXT[phase]}
      </span>
      <span className="ml-auto flex items-center gap-2 text-[12px] text-sub">
        <TomatoRow count={today.pomodoros} />
        {today.minutes > 0 && <span>今天 {today.minutes} 分</span>}
      </span>
    </header>
  );
}

function FocusCharts({ drawn }: { drawn: (day: string) => boolean }) {
  const records = useFocus((s) => s.records);
  const now = nowMs();
  return (
    <>
      <div className="flex flex-wrap gap-3">
        <FocusDaysChart records={records} now={now} />
        <FocusTodoChart records={records} now={now} />
      </div>
      <FocusRecordStream records={records} now={now} drawn={drawn} />
    </>
  );
}

export function FocusPage() {
  const scrollBox = useRef<HTMLDivElement>(null);
  // Measured here, where the scrolling box is known by the time the page's effects run.
  const drawn = useCardsInView(scrollBox, 'data-group');
  return (
    <PageWithChat>
      <FocusHeader />
      <div ref={scrollBox} className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-5 py-4">
        <FocusCard />
        <FocusCharts drawn={drawn} />
      </div>
    </PageWithChat>
  );
}
