// The entry form that an offline chat line turns into: the machine recognised a time but cannot ask
// the assistant, so the user picks whether it is an event or a to-do and saves it here. Whether it
// was saved is not kept: after a restart the form is offered again.
import dayjs from 'dayjs';
import { TriangleAlert } from 'lucide-react';
import { useState } from 'react';
import { nowIso } from '../../schedule/actions/context';
import { PickedField } from '../../schedule/TimeFields';
import { useSchedule } from '../../schedule/useSchedule';
import { pushToast } from '../../undo/toasts';
import type { OfflineFormSeed } from '../turn/send';

export type OfflineKind = 'event' | 'todo' | 'reminder';

const KINDS: { kind: OfflineKind; label: string }[] = [
  { kind: 'event', label: '日程' },
  { kind: 'todo', label: '待办' },
  { kind: 'reminder', label: '提醒' },
];

const TITLE_MAX = 200;
const EVENT_LENGTH_MS = 60 * 60_000;
export const UNTITLED = '未命名';

export function offlineExplanation(seed: OfflineFormSeed): string {
  const at = dayjs(seed.startAt);
  const guessed = (seed.ambiguous ?? []).some((field) => field === 'startAt' || field === 'dueAt');
  return guessed
    ? `「${at.format('M月D日')}」认得,几点是猜的 —— 看一眼时间,再点是日程还是待办。`
    : `「${at.format('M月D日 HH:mm')}」认得,是日程还是待办得你点一下。`;
}

const FIELD = 'h-8 w-full min-w-0 rounded-md border bg-bg px-2 text-[13px] text-ink outline-none focus:border-accent disabled:opacity-60';

export function OfflineEntryForm({ initial, onDone }: { initial: OfflineFormSeed; onDone?: (id: string) => void }) {
  const start = dayjs(initial.startAt);
  const guessed = (initial.ambiguous ?? []).some((field) => field === 'startAt' || field === 'dueAt');
  const [kind, setKind] = useState<OfflineKind>('event');
  const [title, setTitle] = useState(initial.title.slice(0, TITLE_MAX));
  const [date, setDate] = useState(start.format('YYYY-MM-DD'));
  const [time, setTime] = useState(start.format('HH:mm'));
  const [saved, setSaved] = useState(false);

  const at = dayjs(`${date}T${time}`);
  const valid = /^\d{4}-\d{2}-\d{2}$/.test(date) && /^\d{2}:\d{2}$/.test(time) && at.isValid();

  const save = () => {
    if (saved || !valid) return;
    const name = title.trim() || UNTITLED;
    const instant = at.toISOString();
    const source = { kind: 'chat' as const, text: title, at: nowIso() };
    const id =
      kind === 'todo'
        ? useSchedule.getState().addDraft({ kind: 'todo', title: name, dueAt: instant }, source)
        : useSchedule
            .getState()
            .addDraft({ kind: 'event', title: name, startAt: instant, endAt: new Date(at.valueOf() + EVENT_LENGTH_MS).toISOString() }, source);
    setSaved(true);
    pushToast({ text: `已存下「${name}」`, icon: 'check' });
    onDone?.(id);
  };

  return (
    <div data-testid="offline-form" className="w-[300px] overflow-hidden rounded-xl border border-line bg-bg text-[13px] shadow-card">
      <div className="flex items-center gap-1.5 bg-warn-soft px-3 py-2 text-[12px] font-medium text-warn-ink">
        <TriangleAlert aria-hidden="true" size={14} className="shrink-0" />
        离线 · 本机只认出了时间
      </div>
      <div className="space-y-2.5 px-3 py-2.5">
        <p className="text-[12px] leading-5 text-sub">{offlineExplanation(initial)}</p>
        <div role="radiogroup" aria-label="类型" className="flex gap-1 rounded-lg bg-raised p-0.5">
          {KINDS.map((k) => (
            <button
              key={k.kind}
              type="button"
              role="radio"
              aria-checked={kind === k.kind}
              disabled={saved}
              onClick={() => setKind(k.kind)}
              className={
                't-fast h-7 flex-1 rounded-md text-[12px] disabled:opacity-60 ' +
                (kind === k.kind ? 'bg-bg font-medium text-ink shadow-card' : 'text-sub hover:text-ink')
              }
            >
              {k.label}
            </button>
          ))}
        </div>
        <label className="flex items-center gap-2">
          <span className="w-12 shrink-0 text-[12px] text-faint">标题</span>
          <input
            value={title}
            maxLength={TITLE_MAX}
            disabled={saved}
            onChange={(e) => setTitle(e.target.value)}
            className={FIELD + ' border-line'}
          />
        </label>
        <label className="flex items-center gap-2">
          <span className="w-12 shrink-0 text-[12px] text-faint">日期</span>
          <PickedField kind="date" label="日期" value={date} disabled={saved} onChange={setDate} className={FIELD + ' border-line'} />
        </label>
        <label className="flex items-center gap-2">
          <span className="w-12 shrink-0 text-[12px] text-faint">{kind === 'todo' ? '截止' : '开始'}</span>
          <PickedField
            kind="time"
            label={kind === 'todo' ? '截止' : '开始'}
            value={time}
            disabled={saved}
            onChange={setTime}
            guessed={guessed}
            className={FIELD + (guessed ? ' border-warn' : ' border-line')}
          />
          {guessed && <span className="shrink-0 text-[12px] text-warn-ink">· 猜的</span>}
        </label>
        <div className="flex items-center gap-2 pt-0.5">
          <button
            type="button"
            disabled={saved || !valid}
            onClick={save}
            className="t-fast h-8 shrink-0 rounded-md bg-accent px-3 text-[13px] text-on-accent hover:bg-accent-hover disabled:bg-raised disabled:text-faint"
          >
            {saved ? '已保存' : '保存'}
          </button>
          <span className="text-[12px] text-faint">先存下,细节随时能改</span>
        </div>
      </div>
    </div>
  );
}
