// The cards the chat hosts beside the tool cards: a pending question's choice card, a brief of an
// earlier day, and today's evening review fed from the schedule.
import dayjs from 'dayjs';
import { useState } from 'react';
import { dismissRemindersFor } from '../../reminders/useReminders';
import { EveningReviewCard, type ReviewStale } from '../../reminders/EveningReviewCard';
import { todoHasTime } from '../../schedule/records';
import { useSchedule } from '../../schedule/useSchedule';
import { nowMs } from '../../schedule/clock';
import { pushToast } from '../../undo';
import type { AskEntry } from '../records/chatRecords';

export interface ChoiceCardProps {
  question: string;
  options: AskEntry['options'];
  multi: boolean;
  state: AskEntry['state'];
  picked?: string[];
  onAnswer: (labels: string[]) => void;
  onSkip: () => void;
  onResay?: () => void;
}

export function ChoiceCard({ question, options, multi, state, picked = [], onAnswer, onSkip }: ChoiceCardProps) {
  const [chosen, setChosen] = useState<string[]>([]);
  const pending = state === 'pending';
  const marked = pending ? chosen : picked;
  return (
    <div data-testid="choice-card" className="flex flex-col gap-2 rounded-xl border border-accent/30 bg-accent-ghost p-3">
      <p className="text-[13px] font-semibold text-ink">{question}</p>
      <div className="flex flex-col gap-1">
        {options.map((o) => {
          const on = marked.includes(o.label);
          return (
            <button
              key={o.label}
              type="button"
              disabled={!pending}
              aria-pressed={on}
              onClick={() => {
                if (!multi) onAnswer([o.label]);
                else setChosen(on ? chosen.filter((l) => l !== o.label) : [...chosen, o.label]);
              }}
              className={
                't-fast flex flex-col items-start rounded-lg border px-2.5 py-1.5 text-left disabled:cursor-default ' +
                (on ? 'border-accent bg-accent-soft' : 'border-line bg-bg hover:border-line-strong')
              }
            >
              <span className="text-[13px] text-ink">{o.label}</span>
              {o.description && <span className="text-[12px] text-faint">{o.description}</span>}
            </button>
          );
        })}
      </div>
      {pending && (
        <div className="flex justify-end gap-2">
          <button type="button" onClick={onSkip} className="rounded-md px-2.5 py-1 text-[12.5px] text-sub hover:bg-raised">
            都不选
          </button>
          {multi && (
            <button
              type="button"
              disabled={chosen.length === 0}
              onClick={() => onAnswer(chosen)}
              className="rounded-md bg-accent px-2.5 py-1 text-[12.5px] text-on-accent disabled:opacity-50"
            >
              确定{chosen.length ? `(${chosen.length})` : ''}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export function PastBriefCard({ kind, day, time }: { kind: 'morning' | 'review'; day?: string; time: string }) {
  const when = day && Number.isFinite(Date.parse(day)) ? dayjs(day).format('M 月 D 日') : '更早';
  return (
    <div data-testid="past-brief" className="flex flex-col gap-1 rounded-xl border border-line bg-panel px-3 py-2.5">
      <p className="text-[13px] font-semibold text-ink">
        {kind === 'morning' ? '早安简报' : '晚间回顾'} <span className="font-normal text-faint">{when} {time}</span>
      </p>
      <p className="text-[12px] text-faint">当天的数字不留档,这张只作时间线记号;新的一张在当天晚上来。</p>
    </div>
  );
}

const STALE_AFTER = 3;

export function EveningReviewHost({ time }: { time: string }) {
  const todos = useSchedule((s) => s.todos);
  const [postponed, setPostponed] = useState(false);
  const [answered, setAnswered] = useState<string[]>([]);
  const today = dayjs(nowMs());
  const done = todos
    .filter((t) => t.done && t.doneAt && dayjs(t.doneAt).isSame(today, 'day'))
    .map((t) => ({ id: t.id, title: t.title, at: dayjs(t.doneAt).format('HH:mm') }));
  const open = todos.filter((t) => !t.done && !(t.dueAt && dayjs(t.dueAt).isAfter(today, 'day')));
  const undone = open.map((t) => ({
    id: t.id,
    title: t.title,
    ...(t.dueAt && todoHasTime(t) ? { due: dayjs(t.dueAt).format('HH:mm') } : {}),
    postponedTimes: t.postponed?.length ?? 0,
  }));
  let stale: ReviewStale | undefined;
  for (const t of open) {
    const times = t.postponed?.length ?? 0;
    if (times >= STALE_AFTER && !answered.includes(t.id) && (!stale || times > stale.times)) stale = { id: t.id, title: t.title, times };
  }
  const answer = (id: string) => setAnswered((a) => [...a, id]);
  const schedule = () => useSchedule.getState();
  return (
    <EveningReviewCard
      time={time}
      done={done}
      undone={undone}
      postponed={postponed}
      stale={stale}
      onPostpone={() => {
        schedule().postponeAllUndone();
        setPostponed(true);
      }}
      onKeep={(id) => {
        answer(id);
        pushToast({ text: '知道了,给它留着', icon: 'check' });
      }}
      onReschedule={(id) => {
        dismissRemindersFor(id, '顺延到明天');
        schedule().postponeTodo(id, '晚间回顾里改的');
        answer(id);
      }}
      onDrop={(id) => {
        const title = todos.find((t) => t.id === id)?.title;
        schedule().deleteTodo(id, { silent: true });
        answer(id);
        pushToast({
          text: `「${title || '这条'}」删了`,
          icon: 'undo',
          actions: [{ label: '撤销', undo: true, onAction: () => schedule().restoreTodo(id) }],
        });
      }}
    />
  );
}
