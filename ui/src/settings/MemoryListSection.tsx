// "长期记忆": the remembered facts by category, each editable and removable with an undo, and
// an input to add one by hand.
import { Plus } from 'lucide-react';
import { useState } from 'react';
import { SectionTitle, isSubmitEnter } from '../kit';
import { MEMORY_CATEGORIES, MEMORY_TEXT_MAX, isMemoryFaded, worryDaysLeft, type MemoryFact } from '../memory/facts';
import { useMemory } from '../memory/useMemory';
import { usePrefs } from '../prefs/usePrefs';
import { nowMs } from '../schedule/clock';
import { pushToast } from '../undo/toasts';
import { RowShell, rowsDrawnFirst, SETTINGS_ROW_ATTR, useRowsDrawn } from './rowsInView';

function monthDay(time: string | number): string {
  const d = new Date(time);
  return d.getMonth() + 1 + '月' + d.getDate() + '日';
}

function sameDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

/** The small line under a fact: where it came from and, for a worry, when it fades. */
export function factMeta(fact: MemoryFact, now: number): string[] {
  const parts: string[] = [];
  const source = fact.source as (MemoryFact['source'] & { sessionTitle?: string; kind?: string }) | undefined;
  if (source?.kind === 'observed') parts.push('我观察到的');
  if (source && !source.kind) parts.push('早期记下的,当时没记来源');
  if (source?.sessionTitle) parts.push('来自 ' + monthDay(source.at) + '「' + source.sessionTitle + '」');
  else if (sameDay(Date.parse(fact.createdAt), now)) parts.push('刚刚记下');
  else parts.push(monthDay(fact.createdAt) + ' 记下');
  if (!source) parts.push('· 早期记下的,当时没记来源');
  const left = worryDaysLeft(fact, now);
  if (left !== null) parts.push('· ' + left + ' 天后淡出');
  return parts;
}

const factRowId = (fact: MemoryFact) => 'm:' + fact.id;

function FactRow({ fact, now }: { fact: MemoryFact; now: number }) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(fact.text);
  const save = () => {
    useMemory.getState().update(fact.id, draft);
    setEditing(false);
  };
  const meta = factMeta(fact, now);
  return (
    <div data-testid="memory-fact" {...{ [SETTINGS_ROW_ATTR]: factRowId(fact) }} className="flex items-start gap-3 px-4 py-2.5 [contain-intrinsic-size:auto_57px] [content-visibility:auto]">
      <div className="min-w-0 flex-1">
        {editing ? (
          <input
            autoFocus
            data-testid="memory-edit"
            value={draft}
            maxLength={MEMORY_TEXT_MAX}
            onChange={(e) => setDraft(e.target.value)}
            onBlur={save}
            onKeyDown={(e) => {
              if (isSubmitEnter(e)) save();
              else if (e.key === 'Escape') setEditing(false);
            }}
            className="h-7 w-full rounded-md border border-accent bg-bg px-2 text-[13px] text-ink outline-none"
          />
        ) : (
          <div className="text-[13px] text-ink">{fact.text}</div>
        )}
        <div className="mt-0.5 text-[11.5px] text-faint">
          {meta.map((part) => (
            <span key={part} className={part === '我观察到的' ? 'mr-1 text-warn-ink' : 'mr-1'}>
              {part}
            </span>
          ))}
        </div>
      </div>
      {!editing && (
        <>
          <button
            type="button"
            className="text-[12px] text-sub hover:text-ink"
            onClick={() => {
              setDraft(fact.text);
              setEditing(true);
            }}
          >
            编辑
          </button>
          <button
            type="button"
            className="text-[12px] text-sub hover:text-danger"
            onClick={() => {
              const copy = { ...fact };
              useMemory.getState().remove(fact.id);
              pushToast({ text: '已删除这条记忆', icon: 'undo', actionLabel: '撤销', undo: true, onAction: () => useMemory.getState().restore(copy) });
            }}
          >
            删除
          </button>
        </>
      )}
    </div>
  );
}

export function MemoryListSection() {
  const facts = useMemory((s) => s.facts);
  const syncOn = usePrefs((s) => s.syncEnabled);
  const [text, setText] = useState('');
  const now = nowMs();
  const shown = facts.filter((f) => !isMemoryFaded(f, now));
  const inOrder = MEMORY_CATEGORIES.flatMap((category) => shown.filter((f) => (f.category ?? 'people') === category.key));
  const drawn = useRowsDrawn(inOrder.map(factRowId), rowsDrawnFirst());
  const add = () => {
    if (text.trim() === '') return;
    useMemory.getState().add(text);
    setText('');
  };
  return (
    <div className="flex flex-col gap-2">
      <SectionTitle extra={<span className="text-[12px] text-faint">{shown.length + ' 条 · ' + (syncOn ? '本机与云端' : '只存本机')}</span>}>
        长期记忆
      </SectionTitle>
      {shown.length === 0 ? (
        <p className="text-[12.5px] text-faint">还没有记住什么。聊天里说「记住…」,确认后会出现在这里。</p>
      ) : (
        MEMORY_CATEGORIES.map((category) => {
          const inCategory = shown.filter((f) => (f.category ?? 'people') === category.key);
          if (inCategory.length === 0) return null;
          return (
            <div key={category.key} className="flex flex-col gap-1">
              <div className="px-1 text-[12px] text-sub">
                {category.label} {inCategory.length}
                {category.hint && <span className="ml-2 text-faint">{category.hint}</span>}
              </div>
              <div className="divide-y divide-line rounded-xl border border-line bg-bg">
                {inCategory.map((fact) =>
                  drawn(factRowId(fact)) ? <FactRow key={fact.id} fact={fact} now={now} /> : <RowShell key={fact.id} id={factRowId(fact)} />,
                )}
              </div>
            </div>
          );
        })
      )}
      <div className="flex items-center gap-2">
        <input
          data-testid="memory-add"
          value={text}
          maxLength={MEMORY_TEXT_MAX}
          placeholder="手动添加一条(回车保存)"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (isSubmitEnter(e)) add();
          }}
          className="h-8 flex-1 rounded-lg border border-line-control bg-bg px-2.5 text-[13px] text-ink outline-none focus:border-accent"
        />
        <button type="button" aria-label="添加" disabled={text.trim() === ''} onClick={add} className="rounded-lg border border-line-control p-1.5 disabled:opacity-40">
          <Plus size={14} />
        </button>
      </div>
    </div>
  );
}
