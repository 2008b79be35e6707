// The habits page: today's summary, one card per habit with its big tick, the week, the streak,
// eight weeks of check-ins and the cadence; the form for a new habit; the habits' trash.
import { Check, ChevronDown, ChevronRight, Flame, Minus, Plus } from 'lucide-react';
import { memo, useEffect, useRef, useState, type MouseEvent } from 'react';
import { AnchoredPopover, useCardsInView } from '../kit';
import { usePrefs } from '../prefs';
import { nowMs } from '../schedule/clock';
import { dayKey } from '../schedule/records';
import { PageWithChat } from '../shell/PageWithChat';
import { RowBoundary } from '../shell/RowBoundary';
import { pushToast } from '../undo/toasts';
import {
  checkInsOn,
  habitFullToday,
  habitOpenToday,
  habitTimesPerDay,
  isHabitReadable,
  recordLabel,
  type Cadence,
  type Habit,
} from './goals';
import { clickModifier, runHabitClick } from './habitClicks';
import {
  cadenceHint,
  cadenceLabel,
  currentWeekDays,
  habitDayTitle,
  habitStatusText,
  habitStreakText,
  habitTickTitle,
  heatColumns,
  maxCadenceTimes,
  monthDayText,
  parseCadenceTimes,
  weekdayChar,
} from './habits';
import { TrashGroup } from './TrashGroup';
import { useGoals } from './useGoals';

/** Eight weeks: the back-fill limit of 56 days, in whole weeks. */
export const HEAT_WEEKS = 8;

export function CadenceEditor({ per, times, onChange }: { per: Cadence['per']; times: number; onChange: (per: Cadence['per'], times: number) => void }) {
  const max = maxCadenceTimes(per);
  const switchTo = (next: Cadence['per']) => {
    if (next !== per) onChange(next, next === 'day' ? 1 : 3);
  };
  const tab = (value: Cadence['per'], label: string) => (
    <button
      type="button"
      data-testid={'freq-' + value}
      aria-pressed={per === value}
      onClick={() => switchTo(value)}
      className={'t-fast rounded-md px-3 py-1 text-[12px] ' + (per === value ? 'bg-bg font-medium text-ink shadow-card' : 'text-faint')}
    >
      {label}
    </button>
  );
  const step = 't-fast flex h-7 w-7 items-center justify-center rounded-md border border-line text-sub hover:bg-raised disabled:opacity-40';
  return (
    <div className="flex items-center gap-3">
      <div className="flex rounded-lg bg-raised p-0.5">
        {tab('day', '每天')}
        {tab('week', '每周')}
      </div>
      <div className="flex items-center gap-1.5 text-[12px] text-sub">
        <button type="button" aria-label="少一次" disabled={times <= 1} onClick={() => onChange(per, times - 1)} className={step}>
          <Minus aria-hidden="true" size={13} />
        </button>
        <input
          aria-label="次数"
          data-testid="freq-times"
          inputMode="numeric"
          value={String(times)}
          onChange={(e) => {
            const next = parseCadenceTimes(e.target.value, per);
            if (next !== null) onChange(per, next);
          }}
          className="h-7 w-10 rounded-md border border-line bg-bg text-center tabular-nums text-ink"
        />
        <span>次</span>
        <button type="button" aria-label="多一次" disabled={times >= max} onClick={() => onChange(per, times + 1)} className={step}>
          <Plus aria-hidden="true" size={13} />
        </button>
      </div>
    </div>
  );
}

export function HabitForm({ draft = '', onClose }: { draft?: string; onClose: () => void }) {
  const [title, setTitle] = useState(draft);
  const [cadence, setCadence] = useState<Cadence>({ per: 'day', times: 1 });
  const create = () => {
    const text = title.trim();
    if (!text) return;
    const id = useGoals.getState().addHabit({ title: text, cadence, checkIns: [] });
    if (!id) return;
    pushToast({
      text: `习惯建好了 —— ${text}`,
      icon: 'undo',
      actions: [{ label: '撤销', undo: true, onAction: () => useGoals.getState().undoCreate('habit', id) }],
    });
    onClose();
  };
  return (
    <div data-testid="habit-form" className="flex flex-col gap-3">
      <input
        autoFocus
        value={title}
        placeholder="想养成什么?"
        onChange={(e) => setTitle(e.target.value)}
        className="h-8 rounded-lg border border-line bg-bg px-2.5 text-[13px] text-ink"
      />
      <CadenceEditor per={cadence.per} times={cadence.times} onChange={(per, times) => setCadence({ per, times })} />
      <p data-testid="habit-freq-hint" className="text-[12px] leading-5 text-faint">
        {cadenceHint(cadence.per, cadence.times)}
      </p>
      <div className="flex justify-end gap-2">
        <button type="button" onClick={onClose} className="t-fast rounded-lg px-3 py-1 text-[12px] text-sub hover:bg-raised">
          取消
        </button>
        <button
          type="button"
          onClick={create}
          disabled={!title.trim()}
          className="t-fast rounded-lg bg-accent px-3 py-1 text-[12px] text-on-accent hover:bg-accent-hover disabled:opacity-50"
        >
          建好
        </button>
      </div>
    </div>
  );
}

export function HabitWeekRow({ habit, counts }: { habit: Habit; counts: Map<string, number> }) {
  const weekStart = usePrefs((s) => s.weekStart);
  const today = dayKey(nowMs());
  const n = habitTimesPerDay(habit);
  return (
    <div className="flex gap-1.5">
      {currentWeekDays(weekStart, today).map((day) => {
        const c = counts.get(day) ?? 0;
        const outline = day === today ? ' ring-2 ring-accent ring-offset-1 ring-offset-bg' : '';
        const box = 'flex h-8 w-8 items-center justify-center rounded-lg text-[12px] tabular-nums' + outline;
        if (day > today && c === 0) {
          return (
            <span key={day} data-day={day} title={`${monthDayText(day)} 还没到`} className={box + ' border border-dashed border-line text-faint'}>
              {weekdayChar(day)}
            </span>
          );
        }
        const full = c >= n;
        const look = full ? ' bg-success text-white' : c > 0 ? ' bg-success-soft font-semibold text-success-ink' : ' border border-line text-sub hover:bg-raised';
        const click = (event: MouseEvent) => {
          if (event.type === 'contextmenu') {
            event.preventDefault();
            if (c > 0) runHabitClick(habit, day, true, 'week');
            return;
          }
          runHabitClick(habit, day, clickModifier(event), 'week');
        };
        return (
          <button type="button" key={day} data-day={day} title={habitDayTitle(habit, day)} onClick={click} onContextMenu={click} className={'t-fast ' + box + look}>
            {n > 1 && c > 0 ? `${c}/${n}` : weekdayChar(day)}
          </button>
        );
      })}
    </div>
  );
}

export function HabitHeatMap({ habit }: { habit: Habit }) {
  const weekStart = usePrefs((s) => s.weekStart);
  const today = dayKey(nowMs());
  const checked = new Set(habit.checkIns ?? []);
  const columns = heatColumns(weekStart, today, HEAT_WEEKS);
  return (
    <div className="flex items-end gap-3">
      <div data-testid="habit-heat" className="flex gap-1">
        {columns.map((days, w) => (
          <div key={w} className="flex flex-col gap-1">
            {days.map((day) => (
              <span
                key={day}
                data-day={day}
                data-on={checked.has(day) ? '1' : undefined}
                title={monthDayText(day)}
                className={
                  'h-[13px] w-[13px] rounded-[3px] ' +
                  (checked.has(day) ? 'bg-success' : day > today ? 'border border-line' : 'bg-raised')
                }
              />
            ))}
          </div>
        ))}
      </div>
      <div className="text-[11px] leading-4 text-faint">
        <div>最近 {HEAT_WEEKS} 周</div>
        <div>更早的打卡在这儿看不到</div>
      </div>
    </div>
  );
}

function CadenceChip({ habit }: { habit: Habit }) {
  const [open, setOpen] = useState(false);
  const testId = `habit-freq-${habit.id}`;
  return (
    <>
      <button
        type="button"
        data-testid={testId}
        title="改频率"
        onClick={() => setOpen((o) => !o)}
        className="t-fast shrink-0 rounded-full bg-raised px-2 py-0.5 text-[11px] text-sub hover:bg-accent-soft"
      >
        {cadenceLabel(habit.cadence)}
      </button>
      {open && (
        <AnchoredPopover anchorSel={`[data-testid="${testId}"]`} onClose={() => setOpen(false)} width={300}>
          <div className="mb-2 truncate text-[12px] font-medium text-sub">改频率 · {habit.title}</div>
          <CadenceEditor
            per={habit.cadence.per}
            times={habit.cadence.times}
            onChange={(per, times) => useGoals.getState().updateHabit(habit.id, { cadence: { per, times } })}
          />
          <p className="mt-2 text-[12px] leading-5 text-faint">{cadenceHint(habit.cadence.per, habit.cadence.times)}</p>
        </AnchoredPopover>
      )}
    </>
  );
}

// Drawn again only when its own habit changes (or the day does): a tick redraws one card.
export const HabitCard = memo(function HabitCard({ habit, today = dayKey(nowMs()) }: { habit: Habit; today?: string }) {
  const n = habitTimesPerDay(habit);
  const c = checkInsOn(habit, today);
  const full = habitFullToday(habit, today);
  const counts = new Map<string, number>();
  for (const key of habit.checkIns ?? []) counts.set(key, (counts.get(key) ?? 0) + 1);
  const streak = habitStreakText(habit, today);
  const tick = (event: MouseEvent) => {
    if (event.type === 'contextmenu') {
      event.preventDefault();
      if (c > 0) useGoals.getState().undoCheckIn(habit.id, today);
      return;
    }
    runHabitClick(habit, today, clickModifier(event), 'today');
  };
  return (
    <article
      data-habit-card={habit.id}
      data-full={full ? '1' : undefined}
      className={'relative flex gap-4 rounded-xl border bg-bg p-4 ' + (full ? 'border-success shadow-[0_0_0_3px_var(--color-success-soft)]' : 'border-line card-shadow')}
    >
      <button
        type="button"
        data-testid={`habit-tick-${habit.id}`}
        title={habitTickTitle(habit, today)}
        onClick={tick}
        onContextMenu={tick}
        className={
          't-press flex h-[52px] w-[52px] shrink-0 items-center justify-center rounded-full text-[13px] font-semibold tabular-nums ' +
          (full ? 'bg-success text-white' : c > 0 ? 'border-2 border-success bg-success-soft text-success-ink' : 'border-2 border-line-strong text-faint hover:border-success')
        }
      >
        {full ? <Check aria-hidden="true" size={24} strokeWidth={2.6} /> : c > 0 && n > 1 ? `${c}/${n}` : <Check aria-hidden="true" size={22} />}
      </button>
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <div className="flex items-center gap-2">
          <h3 className="min-w-0 truncate text-[15px] font-semibold text-ink">{habit.title}</h3>
          <CadenceChip habit={habit} />
        </div>
        {habit.note && <p className="text-[12px] leading-5 text-sub">{habit.note}</p>}
        <HabitWeekRow habit={habit} counts={counts} />
        <div className="flex flex-wrap items-center gap-2 text-[12px] text-sub">
          <span data-testid={`habit-status-${habit.id}`}>{habitStatusText(habit, today)}</span>
          {streak?.kind === 'running' && (
            <span data-testid={`habit-streak-${habit.id}`} className="flex items-center gap-1 rounded-full bg-warn-soft px-2 py-0.5 text-warn-ink">
              <Flame aria-hidden="true" size={12} />
              {streak.text}
            </span>
          )}
          {streak?.kind === 'broken' && (
            <span data-testid={`habit-streak-${habit.id}`} className="text-faint">
              {streak.text}
            </span>
          )}
        </div>
        <div className="flex items-end justify-between gap-2">
          <HabitHeatMap habit={habit} />
          <button
            type="button"
            onClick={() => useGoals.getState().remove('habit', habit.id)}
            className="t-fast rounded-md px-2 py-1 text-[12px] text-faint hover:bg-danger-soft hover:text-danger-ink"
          >
            删除
          </button>
        </div>
      </div>
    </article>
  );
});

/** A card not drawn yet: its place in the grid, at its height. */
function HabitShell({ habit }: { habit: Habit }) {
  return (
    <article
      data-habit-card={habit.id}
      data-shell=""
      aria-hidden="true"
      style={{ height: habit.note ? 277 : 249 }}
      className="rounded-xl border border-line bg-bg card-shadow"
    />
  );
}

export function BrokenHabitCard({ record }: { record: Habit }) {
  return (
    <article data-broken-habit={String(record.id)} className="flex flex-col gap-2 rounded-xl border border-dashed border-line-strong bg-panel p-4 text-[12px] leading-5 text-sub">
      <h3 className="text-[14px] font-semibold text-ink">这条习惯读不出来</h3>
      <p>它的内容不是这个版本认得的样子,所以这张卡画不出来。别的习惯不受影响。你可以删掉它 —— 也可以先放着,升级之后也许就能读了。</p>
      <p className="text-faint">{recordLabel(record)}</p>
      <div>
        <button
          type="button"
          onClick={() => useGoals.getState().remove('habit', record.id)}
          className="t-fast rounded-md border border-line px-2.5 py-1 text-danger-ink hover:bg-danger-soft"
        >
          删掉这条
        </button>
      </div>
    </article>
  );
}

export function HabitSummary({ list, open }: { list: Habit[]; open: Habit[] }) {
  const today = dayKey(nowMs());
  const openIds = new Set(open.map((h) => h.id));
  return (
    <div data-testid="habit-summary" className="mb-4 flex items-center gap-4 rounded-xl border border-line bg-bg px-4 py-3 card-shadow">
      <div className="text-[22px] font-semibold tabular-nums text-ink">
        {list.length - open.length} / {list.length}
      </div>
      <div className="flex flex-col text-[12px]">
        <span className="text-sub">今天齐了的</span>
        <span className="text-faint">{open.length > 0 ? `还有 ${open.length} 个没打` : '今天的都齐了'}</span>
      </div>
      <div className="ml-auto flex flex-wrap justify-end gap-1.5">
        {list.map((h) => {
          const state = openIds.has(h.id) ? '今天还要动手' : habitFullToday(h, today) ? '今天打过了' : '这周已经够了';
          return (
            <span
              key={h.id}
              data-summary-dot={h.id}
              title={`${h.title} · ${state}`}
              className={'h-2.5 w-2.5 rounded-full ' + (openIds.has(h.id) ? 'bg-line-strong' : 'bg-success')}
            />
          );
        })}
      </div>
    </div>
  );
}

export function HabitsPage() {
  // The goals page may hand a title over; it is read once here and cleared in the store.
  const [draft, setDraft] = useState(() => useGoals.getState().habitDraft);
  const [formOpen, setFormOpen] = useState(draft !== null);
  useEffect(() => {
    useGoals.getState().takeHabitDraft();
  }, []);
  const [sectionOpen, setSectionOpen] = useState(true);
  const habits = useGoals((s) => s.habits);
  const trashCount = useGoals((s) => s.habitTrash.length);
  const scrollBox = useRef<HTMLDivElement>(null);
  const drawn = useCardsInView(scrollBox, 'data-habit-card');
  const today = dayKey(nowMs());
  const kept = habits.filter((h) => !h.archivedAt);
  const readable = kept.filter(isHabitReadable);
  const open = readable.filter((h) => habitOpenToday(h, today));
  const closeForm = () => {
    setFormOpen(false);
    setDraft(null);
  };
  const Chevron = sectionOpen ? ChevronDown : ChevronRight;

  return (
    <PageWithChat>
      <header className="flex h-[46px] shrink-0 items-center gap-3 border-b border-line px-5">
        <h2 className="text-[15px] font-semibold text-ink">习惯</h2>
        <span data-testid="habit-count" className="text-[12px] text-faint">
          {readable.length} 个在养
          {readable.length > 0 && (open.length > 0 ? ` · 今天还有 ${open.length} 个没打` : ' · 今天的都齐了')}
        </span>
        <button
          type="button"
          data-testid="habit-new"
          onClick={() => (formOpen ? closeForm() : setFormOpen(true))}
          className="t-fast ml-auto flex items-center gap-1 rounded-lg bg-accent px-3 py-1 text-[12px] text-on-accent hover:bg-accent-hover"
        >
          <Plus aria-hidden="true" size={13} />
          新习惯
        </button>
      </header>
      {formOpen && (
        <AnchoredPopover anchorSel='[data-testid="habit-new"]' onClose={closeForm} width={300}>
          <HabitForm draft={draft ?? ''} onClose={closeForm} />
        </AnchoredPopover>
      )}
      <div ref={scrollBox} className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
        {kept.length > 0 || trashCount > 0 ? (
          <>
            {readable.length > 0 && <HabitSummary list={readable} open={open} />}
            {kept.length > 0 && (
              <section>
                <button
                  type="button"
                  onClick={() => setSectionOpen((o) => !o)}
                  className="mb-2 flex items-center gap-1.5 text-[13px] font-semibold text-sub"
                >
                  在养的 <span className="font-normal tabular-nums text-faint">{kept.length}</span>
                  <Chevron aria-hidden="true" size={14} />
                </button>
                {sectionOpen && (
                  <div className="grid gap-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(420px, 1fr))' }}>
                    {kept.map((h) =>
                      isHabitReadable(h) && !drawn(String(h.id)) ? (
                        <HabitShell key={h.id} habit={h} />
                      ) : (
                        <RowBoundary key={h.id} fallback={() => <BrokenHabitCard record={h} />}>
                          {isHabitReadable(h) ? <HabitCard habit={h} today={today} /> : <BrokenHabitCard record={h} />}
                        </RowBoundary>
                      ),
                    )}
                  </div>
                )}
              </section>
            )}
            <TrashGroup kind="habit" />
          </>
        ) : (
          !formOpen && (
            <div data-testid="habit-empty" className="mx-auto mt-20 flex max-w-[360px] flex-col items-center gap-2 text-center">
              <h3 className="text-[15px] font-semibold text-ink">还没有习惯</h3>
              <p className="text-[13px] leading-6 text-sub">习惯不用等 —— 想每天做的事,今天就能定下来。</p>
              <p className="text-[13px] leading-6 text-faint">打上第一次卡,它就开始了。</p>
              <button
                type="button"
                data-testid="habit-empty-new"
                onClick={() => setFormOpen(true)}
                className="t-fast mt-2 rounded-lg bg-accent px-4 py-1.5 text-[13px] text-on-accent hover:bg-accent-hover"
              >
                建一个
              </button>
            </div>
          )
        )}
      </div>
    </PageWithChat>
  );
}
