// The schedule screen of the phone layout: a week strip, one day's rows by morning, afternoon
// and evening, the undated open to-dos and a one-line capture field.
import dayjs from 'dayjs';
import { Check, Plus } from 'lucide-react';
import { useMemo, useState } from 'react';
import { isSubmitEnter } from '../kit/keys';
import { nowMs } from './clock';
import { DAY_PERIODS, dayRows, type DayRow } from './dayRows';
import { dayKey, occurrencesOn, type Todo } from './records';
import { addSaidItem } from './sayItem';
import { ItemEditor } from './ItemEditor';
import type { EditorTarget } from './itemEditor';
import { newEventTemplate } from './schedulePage';
import { useSchedule } from './useSchedule';

const WEEKDAY = ['日', '一', '二', '三', '四', '五', '六'];
/** A new event from this screen reminds this many minutes ahead. */
const NEW_EVENT_LEAD = 15;

function TickButton({ todo }: { todo: Todo }) {
  const toggleTodo = useSchedule((s) => s.toggleTodo);
  return (
    <button
      type="button"
      title="勾掉"
      aria-label={`勾掉「${todo.title}」`}
      className="grid h-11 w-11 shrink-0 place-items-center"
      onClick={() => toggleTodo(todo.id)}
    >
      <span
        className={
          'grid h-5 w-5 place-items-center rounded-full border ' +
          (todo.done ? 'border-accent bg-accent text-on-accent' : 'border-line-strong')
        }
      >
        {todo.done && <Check aria-hidden="true" size={12} />}
      </span>
    </button>
  );
}

function Pill({ children, tone = 'mute' }: { children: React.ReactNode; tone?: 'mute' | 'accent' | 'warn' }) {
  const tones = {
    mute: 'bg-mute text-mute-ink',
    accent: 'bg-accent-soft text-accent-deep',
    warn: 'bg-warn-soft text-warn-ink',
  };
  return <span className={'rounded px-1.5 text-[11px] leading-5 ' + tones[tone]}>{children}</span>;
}

function Row({ row }: { row: DayRow }) {
  return (
    <li data-testid="phone-row" className="flex min-h-[52px] items-center gap-3 border-b border-line px-4">
      <span className="w-11 shrink-0 text-[13px] tabular-nums text-sub">{row.time}</span>
      <div className="min-w-0 flex-1 py-1.5">
        <div className={'truncate text-[15px] ' + (row.past ? 'text-faint line-through' : 'text-ink')}>{row.title}</div>
        {row.place && <div className="truncate text-[12px] text-faint">{row.place}</div>}
      </div>
      <div className="flex shrink-0 gap-1">
        {row.running && <Pill tone="accent">进行中</Pill>}
        {row.priorityWord && <Pill tone="warn">{row.priorityWord}</Pill>}
        {row.repeatWord && <Pill>{row.repeatWord}</Pill>}
      </div>
      {row.todo && <TickButton todo={row.todo} />}
    </li>
  );
}

export function MobileSchedule() {
  const events = useSchedule((s) => s.events);
  const todos = useSchedule((s) => s.todos);
  const today = dayKey(nowMs());
  const [day, setDay] = useState(today);
  const [text, setText] = useState('');
  const [editing, setEditing] = useState<EditorTarget | null>(null);

  const rows = useMemo(() => dayRows(events, todos, day, nowMs()), [events, todos, day]);
  const dueToday = todos.filter((t) => t.dueAt && dayKey(t.dueAt) === today);
  const undated = todos.filter((t) => !t.done && !t.dueAt);
  const monday = dayjs(day).subtract((dayjs(day).day() + 6) % 7, 'day');
  const week = Array.from({ length: 7 }, (_, i) => monday.add(i, 'day'));

  async function capture() {
    const line = text.trim();
    if (!line) return;
    if (await addSaidItem(line)) setText('');
  }

  return (
    <div data-testid="mobile-schedule" className="relative flex h-full flex-col overflow-y-auto bg-bg">
      <header className="flex items-end justify-between px-4 pb-2 pt-4">
        <div>
          <h1 className="text-[22px] font-semibold text-ink">日程与待办</h1>
          <div className="text-[12.5px] tabular-nums text-sub">
            今日 {dueToday.filter((t) => t.done).length} / {dueToday.length}
          </div>
        </div>
        <button
          type="button"
          className="h-9 rounded-full border border-line px-4 text-[13px] text-ink"
          onClick={() => setDay(today)}
        >
          今天
        </button>
      </header>

      <div className="flex justify-between px-2.5 pb-2">
        {week.map((d) => {
          const key = d.format('YYYY-MM-DD');
          const hasEvents = occurrencesOn(events, key).length > 0;
          return (
            <button
              key={key}
              type="button"
              aria-label={`周${WEEKDAY[d.day()]} ${d.date()} 日`}
              aria-current={key === day ? 'date' : undefined}
              className={
                'flex h-[60px] w-11 flex-col items-center justify-center rounded-xl ' +
                (key === day ? 'bg-accent text-on-accent' : 'text-ink')
              }
              onClick={() => setDay(key)}
            >
              <span className="text-[11px] opacity-75">{WEEKDAY[d.day()]}</span>
              <span className={'text-[16px] tabular-nums ' + (key === today ? 'font-bold' : '')}>{d.date()}</span>
              <span className={'mt-0.5 h-1 w-1 rounded-full ' + (hasEvents ? (key === day ? 'bg-on-accent' : 'bg-accent') : '')} />
            </button>
          );
        })}
      </div>

      <div className="px-4 pb-3">
        <input
          aria-label="快速捕获"
          placeholder="说一句话,Nolt 帮你记下…"
          className="h-11 w-full rounded-xl border border-line-control bg-bg px-3 text-[15px] text-ink outline-none placeholder:text-faint focus:border-accent"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (!isSubmitEnter(e)) return;
            e.preventDefault();
            void capture();
          }}
        />
      </div>

      {DAY_PERIODS.map(
        (period) =>
          rows[period].length > 0 && (
            <section key={period} aria-label={period}>
              <h2 className="sticky top-0 z-10 bg-canvas px-4 py-1 text-[12px] font-medium text-sub">{period}</h2>
              <ul>
                {rows[period].map((row) => (
                  <Row key={row.key} row={row} />
                ))}
              </ul>
            </section>
          ),
      )}

      {undated.length > 0 && (
        <section aria-label="待办(未排时)">
          <h2 className="sticky top-0 z-10 bg-canvas px-4 py-1 text-[12px] font-medium text-sub">待办(未排时)</h2>
          <ul>
            {undated.map((todo) => (
              <li key={todo.id} data-testid="phone-row" className="flex min-h-[52px] items-center gap-3 border-b border-line px-4">
                <span className="min-w-0 flex-1 truncate text-[15px] text-ink">{todo.title}</span>
                <TickButton todo={todo} />
              </li>
            ))}
          </ul>
        </section>
      )}

      <button
        type="button"
        data-testid="phone-new-event"
        aria-label="新建日程"
        title="新建日程"
        className="sticky bottom-4 z-20 mt-auto mr-4 grid h-[52px] w-[52px] shrink-0 place-items-center self-end rounded-full bg-accent text-on-accent shadow-float"
        onClick={() => setEditing({ type: 'event', item: { ...newEventTemplate(dayjs(day).hour(9).toDate()), remindBeforeMin: NEW_EVENT_LEAD } })}
      >
        <Plus aria-hidden="true" size={24} />
      </button>
      {editing && <ItemEditor target={editing} isNew onClose={() => setEditing(null)} />}
    </div>
  );
}
