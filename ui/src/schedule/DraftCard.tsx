// The draft card under an assistant's message: a compact form to check, correct and confirm a
// proposed item with one key press. Guessed fields are highlighted and open the form at once;
// once decided, the card shrinks to one line saying what happened.
import { Bell, Brain, CalendarDays, Check, Pencil, SquareCheck, X, type LucideIcon } from 'lucide-react';
import { useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { isSubmitEnter, Pill } from '../kit';
import { PickedField } from './TimeFields';
import type { Draft } from './draft';
import {
  decidedTime,
  draftSummary,
  finalizeDraft,
  initialForm,
  kindLabel,
  leadChoices,
  leadText,
  memoryCardWords,
  type DraftForm,
  type DraftState,
} from './draftCard';
import { REPEAT_LABEL, type RepeatKind } from './records';

const KIND_ICON: Record<string, LucideIcon> = { event: CalendarDays, todo: SquareCheck, reminder: Bell, memory: Brain };

export interface DraftCardProps {
  draft: Draft;
  state?: DraftState;
  onConfirm: (final: Draft) => void;
  onCancel: () => void;
  onResay?: () => void;
  confirmLabel?: string;
  cancelLabel?: string;
  className?: string;
}

const FIELD =
  'h-8 w-full min-w-0 rounded-md border bg-bg px-2 text-[13px] text-ink outline-none focus:border-accent';

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex items-center gap-2">
      <span className="w-12 shrink-0 text-[12px] text-faint">{label}</span>
      <div className="flex min-w-0 flex-1 gap-1.5">{children}</div>
    </label>
  );
}

function focusables(card: HTMLElement): HTMLElement[] {
  return [...card.querySelectorAll<HTMLElement>('input, select, button')].filter((el) => !el.hasAttribute('disabled'));
}

function DecidedLine({ draft, state, onResay, className = '' }: DraftCardProps) {
  const Icon = KIND_ICON[draft.kind] ?? SquareCheck;
  return (
    <div data-testid="draft-decided" data-state={state} className={'flex w-[340px] items-center gap-2 rounded-lg border border-line bg-bg px-3 py-2 text-[13px] ' + className}>
      <Icon aria-hidden="true" size={14} className="shrink-0 text-faint" />
      <span className="min-w-0 truncate text-ink">{draft.kind === 'memory' ? memoryCardWords(draft).decided : draft.title}</span>
      <span className="shrink-0 text-[12px] text-faint">{decidedTime(draft)}</span>
      <span className="ml-auto flex shrink-0 items-center gap-1.5">
        {state === 'accepted' ? (
          <Pill tone="success">已采纳</Pill>
        ) : state === 'interrupted' ? (
          <Pill tone="warn">没有执行 · 这轮中断了</Pill>
        ) : (
          <Pill>已忽略</Pill>
        )}
        {state === 'interrupted' && onResay && (
          <button type="button" onClick={onResay} className="t-fast rounded px-1.5 text-[12px] text-accent-deep hover:bg-accent-ghost">
            重新说一次
          </button>
        )}
      </span>
    </div>
  );
}

export function DraftCard(props: DraftCardProps) {
  const { draft, state = 'pending', onConfirm, onCancel, confirmLabel = '确认创建', cancelLabel = '取消', className = '' } = props;
  const [form, setForm] = useState<DraftForm>(() => initialForm(draft));
  const card = useRef<HTMLDivElement>(null);
  if (state !== 'pending') return <DecidedLine {...props} state={state} />;

  const set = <K extends keyof DraftForm>(key: K, value: DraftForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const confirm = () => onConfirm(finalizeDraft(draft, form));
  const ambiguous = new Set(draft.ambiguous ?? []);
  const timeGuessed = ambiguous.has('startAt') || ambiguous.has('dueAt');

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onCancel();
      return;
    }
    if (isSubmitEnter(e)) {
      if ((e.target as HTMLElement).tagName === 'BUTTON') return;
      e.preventDefault();
      confirm();
      return;
    }
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && card.current && (e.target as HTMLElement).tagName !== 'SELECT') {
      const list = focusables(card.current);
      if (list.length === 0) return;
      e.preventDefault();
      const at = list.indexOf(e.target as HTMLElement);
      const step = e.key === 'ArrowDown' ? 1 : -1;
      list[(at + step + list.length) % list.length].focus();
    }
  };

  if (draft.kind === 'memory') {
    const words = memoryCardWords(draft);
    return (
      <div ref={card} data-testid="draft-card" data-kind="memory" onKeyDown={onKeyDown} className={'text-[13px] ' + className}>
        <div className="flex items-center gap-2">
          <Brain aria-hidden="true" size={14} className="shrink-0 text-accent-deep" />
          <span className="shrink-0 text-sub">{words.lead}</span>
          <span data-testid="memory-card-fact" className="min-w-0 truncate text-ink">「{draft.title}」</span>
          <button type="button" onClick={confirm} className="t-fast h-7 shrink-0 rounded-md bg-accent px-2.5 text-[12px] text-on-accent hover:bg-accent-hover">
            {words.confirm}
          </button>
          <button type="button" onClick={onCancel} className="t-fast h-7 shrink-0 rounded-md px-2 text-[12px] text-sub hover:bg-raised">
            不用
          </button>
        </div>
        {draft.memoryBefore !== undefined && (
          <p data-testid="memory-card-before" className="mt-1 truncate text-[11px] text-faint">
            原来记的是:「{draft.memoryBefore}」
          </p>
        )}
        {draft.note && <p className="mt-1 text-[11px] text-faint">{draft.note}</p>}
      </div>
    );
  }

  const Icon = KIND_ICON[draft.kind] ?? SquareCheck;
  const guessed = (on: boolean) => (on ? 'border-warn bg-warn-soft' : 'border-line');
  return (
    <div
      ref={card}
      data-testid="draft-card"
      data-kind={draft.kind}
      onKeyDown={onKeyDown}
      className={'w-[360px] rounded-xl border border-line bg-bg card-shadow ' + className}
    >
      <div className="flex items-center gap-2 border-b border-line px-3 py-2">
        <Icon aria-hidden="true" size={15} className="text-accent-deep" />
        <span className="text-[13px] font-semibold text-ink">新建{kindLabel(draft.kind)}</span>
        <span className="ml-auto flex gap-1.5">
          {ambiguous.size > 0 && <Pill tone="warn">请确认高亮字段</Pill>}
          <Pill>待确认</Pill>
        </span>
      </div>
      <div className="px-3 py-2.5">
        {!form.open ? (
          <dl data-testid="draft-summary" className="grid grid-cols-[48px_1fr] gap-x-2 gap-y-1 text-[13px]">
            {draftSummary(draft, form).map((row) => (
              <div key={row.label} className="contents">
                <dt className="text-faint">{row.label}</dt>
                <dd className="min-w-0 truncate text-ink">{row.value}</dd>
              </div>
            ))}
          </dl>
        ) : (
          <div data-testid="draft-form" className="flex flex-col gap-2">
            <Row label="标题">
              <input data-field="title" value={form.title} maxLength={200} onChange={(e) => set('title', e.target.value)} className={FIELD + ' border-line'} />
            </Row>
            <Row label={draft.kind === 'todo' ? '截止' : '时间'}>
              <PickedField kind="date" label="日期" field="date" guessed={timeGuessed} value={form.date} onChange={(v) => set('date', v)} className={FIELD + ' ' + guessed(timeGuessed)} />
              <PickedField kind="time" label="时刻" field="clock" guessed={timeGuessed} value={form.clock} onChange={(v) => set('clock', v)} width={104} className={FIELD + ' shrink-0 ' + guessed(timeGuessed)} />
            </Row>
            {draft.kind === 'event' && (
              <>
                <Row label="到">
                  <PickedField kind="time" label="结束时刻" field="endClock" value={form.endClock} onChange={(v) => set('endClock', v)} width={104} className={FIELD + ' border-line'} />
                </Row>
                <Row label="地点">
                  <input
                    data-field="place"
                    value={form.place}
                    maxLength={200}
                    placeholder="(可留空)"
                    onChange={(e) => set('place', e.target.value)}
                    className={FIELD + ' border-line placeholder:text-faint'}
                  />
                </Row>
                <Row label="提醒">
                  <select data-field="lead" value={form.lead} onChange={(e) => set('lead', Number(e.target.value))} className={FIELD + ' border-line'}>
                    {leadChoices(form.lead).map((n) => (
                      <option key={n} value={n}>
                        {leadText(n)}
                      </option>
                    ))}
                  </select>
                </Row>
                <Row label="重复">
                  <select data-field="repeat" value={form.repeat} onChange={(e) => set('repeat', e.target.value as RepeatKind)} className={FIELD + ' border-line'}>
                    <option value="none">不重复</option>
                    {Object.entries(REPEAT_LABEL).map(([key, label]) => (
                      <option key={key} value={key}>
                        {label}
                      </option>
                    ))}
                  </select>
                </Row>
              </>
            )}
            {draft.kind === 'todo' && (
              <Row label="优先级">
                <select
                  data-field="priority"
                  value={form.priority}
                  onChange={(e) => set('priority', e.target.value as DraftForm['priority'])}
                  className={FIELD + ' border-line'}
                >
                  <option value="high">高</option>
                  <option value="mid">中</option>
                  <option value="low">低</option>
                </select>
              </Row>
            )}
          </div>
        )}
      </div>
      <div className="flex items-center gap-1.5 border-t border-line px-3 py-2">
        <button
          type="button"
          data-testid="draft-confirm"
          onClick={confirm}
          className="t-fast inline-flex h-7 items-center gap-1 rounded-md bg-accent px-2.5 text-[12px] text-on-accent hover:bg-accent-hover"
        >
          <Check aria-hidden="true" size={13} />
          {confirmLabel}
        </button>
        {!form.open && (
          <button
            type="button"
            data-testid="draft-edit"
            onClick={() => set('open', true)}
            className="t-fast inline-flex h-7 items-center gap-1 rounded-md px-2 text-[12px] text-sub hover:bg-raised"
          >
            <Pencil aria-hidden="true" size={12} /> 修改
          </button>
        )}
        <button
          type="button"
          data-testid="draft-cancel"
          onClick={onCancel}
          className="t-fast inline-flex h-7 items-center gap-1 rounded-md px-2 text-[12px] text-sub hover:bg-raised"
        >
          <X aria-hidden="true" size={13} />
          {cancelLabel}
        </button>
        <span className="ml-auto text-[11px] text-faint">Enter</span>
      </div>
    </div>
  );
}
