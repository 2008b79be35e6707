// The goals page: live goals as cards in the user's order (drag to reorder), the achieved ones,
// and the goals' trash; the form for a new goal, which can hand a title to the habits page.
import dayjs from 'dayjs';
import { Check, ChevronDown, ChevronRight, Link2Off, Plus } from 'lucide-react';
import { memo, useCallback, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { AnchoredPopover, isSubmitEnter, MonthPicker, ProgressRing, useCardsInView } from '../kit';
import { usePrefs } from '../prefs';
import { nowMs } from '../schedule/clock';
import { byDue, type Todo } from '../schedule/records';
import { TodoPickList } from '../schedule/TodoPickList';
import { useSchedule } from '../schedule/useSchedule';
import { PageWithChat } from '../shell/PageWithChat';
import { RowBoundary } from '../shell/RowBoundary';
import { pushToast } from '../undo/toasts';
import {
  compareManualRank,
  GOAL_PROBLEM_TEXT,
  goalDoneState,
  goalLinksTracker,
  goalProblem,
  goalProgress,
  linksOf,
  recordLabel,
  type Goal,
  type GoalLinks,
} from './goals';
import { daysUntil, deadlineDay, dueParts, dueTone, EMOJI_PRESETS, firstGrapheme, goalEmoji } from './goalView';
import { TrashGroup } from './TrashGroup';
import { useGoals } from './useGoals';

const DRAG_THRESHOLD_PX = 4;

export interface GoalDrag {
  dragId: string | null;
  shift: { x: number; y: number };
  slotBefore: string | null;
  /** The same function for the page's life, so a card stays as drawn while another moves. */
  pointerDown: (id: string, e: ReactPointerEvent) => void;
}

/**
 * Drag a live card onto another to put it before that one, or onto empty space to put it last.
 * The move and release are followed on the document: the drop slot moves cards around in the
 * page, which would cost a captured pointer its capture.
 */
export function useGoalReorderDrag({ ids, onReorder }: { ids: readonly string[]; onReorder: (dragId: string, beforeId: string | null) => void }): GoalDrag {
  const [dragId, setDragId] = useState<string | null>(null);
  const [shift, setShift] = useState({ x: 0, y: 0 });
  const [slotBefore, setSlotBefore] = useState<string | null>(null);
  const reorder = useRef(onReorder);
  reorder.current = onReorder;
  const live = useRef(ids);
  live.current = ids;

  const begin = (id: string, x: number, y: number) => {
    let dragging = false;
    let target: string | null = null;
    const finish = () => {
      document.removeEventListener('pointermove', move, true);
      document.removeEventListener('pointerup', up, true);
      document.removeEventListener('pointercancel', finish, true);
      setDragId(null);
      setShift({ x: 0, y: 0 });
      setSlotBefore(null);
    };
    const move = (e: PointerEvent) => {
      if (e.buttons === 0) return finish();
      const dx = e.clientX - x;
      const dy = e.clientY - y;
      if (!dragging && Math.hypot(dx, dy) < DRAG_THRESHOLD_PX) return;
      if (!dragging) setDragId(id);
      dragging = true;
      setShift({ x: dx, y: dy });
      const under = typeof document.elementsFromPoint === 'function' ? document.elementsFromPoint(e.clientX, e.clientY) : [];
      if (under.some((el) => el.closest('[data-goal-drop-slot]'))) return;
      const card = under.map((el) => el.closest('[data-goal-card]')).find((el) => el && el.getAttribute('data-goal-card') !== id);
      target = card ? card.getAttribute('data-goal-card') : null;
      setSlotBefore(target);
    };
    const up = () => {
      if (dragging) reorder.current(id, target);
      finish();
    };
    document.addEventListener('pointermove', move, true);
    document.addEventListener('pointerup', up, true);
    document.addEventListener('pointercancel', finish, true);
  };

  const pointerDown = useCallback((id: string, e: ReactPointerEvent) => {
    if (e.button !== 0 || !live.current.includes(id)) return;
    if ((e.target as Element).closest('button, input, textarea, a')) return;
    begin(id, e.clientX, e.clientY);
    // begin only sets state and listens on the document: it needs nothing of a later render.
  }, []);
  return { dragId, shift, slotBefore, pointerDown };
}

export function GoalRing({ done, fin, total, children }: { done: number; fin: boolean; total: number; children: ReactNode }) {
  if (fin) {
    return (
      <div data-testid="goal-ring-done" className="relative flex h-[84px] w-[84px] shrink-0 items-center justify-center rounded-full bg-success">
        {children}
        <span className="absolute right-1 bottom-1 flex h-5 w-5 items-center justify-center rounded-full border-2 border-bg bg-success text-white">
          <Check aria-hidden="true" size={11} strokeWidth={3} />
        </span>
      </div>
    );
  }
  return (
    <ProgressRing size={84} radius={36} stroke={7} ratio={total > 0 ? done / total : null} arcColor="var(--color-accent)" dashedTrack={total === 0} arcTestId="goal-ring-arc">
      {children}
    </ProgressRing>
  );
}

export function EmojiPicker({ value, onPick, placeholder = '或者打一个别的,回车' }: { value: string; onPick: (emoji: string) => void; placeholder?: string }) {
  const [text, setText] = useState('');
  const take = () => {
    const emoji = firstGrapheme(text);
    if (!emoji) return;
    onPick(emoji);
    setText('');
  };
  return (
    <div className="flex flex-col gap-2">
      <div data-testid="emoji-grid" className="grid grid-cols-8 gap-1">
        {EMOJI_PRESETS.map((emoji) => (
          <button
            type="button"
            key={emoji}
            onClick={() => onPick(emoji)}
            aria-pressed={emoji === value}
            className={'t-fast flex h-8 items-center justify-center rounded-lg text-[18px] hover:bg-raised ' + (emoji === value ? 'ring-2 ring-accent' : '')}
          >
            {emoji}
          </button>
        ))}
      </div>
      <input
        data-testid="emoji-custom"
        value={text}
        placeholder={placeholder}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (isSubmitEnter(e)) {
            e.preventDefault();
            take();
          }
        }}
        onBlur={take}
        className="h-8 rounded-lg border border-line bg-bg px-2.5 text-[12px] text-ink"
      />
    </div>
  );
}

function DueText({ days }: { days: number }) {
  return (
    <span>
      {dueParts(days).map((part, i) => (part.bold ? <b key={i}>{part.text}</b> : <span key={i}>{part.text}</span>))}
    </span>
  );
}

export function GoalForm({ onClose }: { onClose: () => void }) {
  const [title, setTitle] = useState('');
  const [emoji, setEmoji] = useState<string | null>(null);
  const [day, setDay] = useState<string | null>(null);
  const [calendarOpen, setCalendarOpen] = useState(false);
  const [targetNote, setTargetNote] = useState('');
  const create = () => {
    const fields = {
      title: title.trim(),
      emoji: emoji ?? undefined,
      targetNote: targetNote.trim() || undefined,
      targetAt: day ?? undefined,
    };
    const problem = goalProblem(fields);
    if (problem) {
      pushToast({ text: GOAL_PROBLEM_TEXT[problem], icon: 'bell', ttl: 8000 });
      return;
    }
    const id = useGoals.getState().addGoal(fields);
    if (!id) {
      pushToast({ text: '没建成 —— 再看一眼名字和终点', icon: 'bell', ttl: 8000 });
      return;
    }
    pushToast({
      text: `「${fields.title}」建好了`,
      icon: 'undo',
      actions: [{ label: '撤销', undo: true, onAction: () => useGoals.getState().undoCreate('goal', id) }],
    });
    onClose();
  };
  const toHabit = () => {
    useGoals.setState({ habitDraft: title.trim() });
    usePrefs.getState().setView('habits');
    onClose();
  };
  const days = day ? daysUntil(day) : null;
  return (
    <div data-testid="goal-form" className="flex flex-col gap-3 text-[12px] text-sub">
      <div className="text-[13px] font-semibold text-ink">新目标</div>
      <div className="flex items-center gap-2">
        <span className="text-[22px]">{emoji ?? '🎯'}</span>
        <input
          autoFocus
          value={title}
          placeholder="想达成什么?"
          onChange={(e) => setTitle(e.target.value)}
          className="h-8 min-w-0 flex-1 rounded-lg border border-line bg-bg px-2.5 text-[13px] text-ink"
        />
      </div>
      <EmojiPicker value={emoji ?? ''} onPick={setEmoji} placeholder="或者打一个别的 emoji" />
      <div className="flex flex-col gap-1.5">
        <span>什么时候之前</span>
        <div className="flex items-center gap-2">
          <button
            type="button"
            data-testid="goal-due-btn"
            onClick={() => setCalendarOpen((o) => !o)}
            className="t-fast rounded-lg border border-line bg-bg px-2.5 py-1 text-ink hover:bg-raised"
          >
            {day && days !== null ? (
              <>
                {dayjs(day).format('M月D日')} · <DueText days={days} />
              </>
            ) : (
              '选个日子'
            )}
          </button>
          {day && (
            <button type="button" data-testid="goal-due-clear" onClick={() => setDay(null)} className="text-faint hover:text-sub">
              不设期限
            </button>
          )}
        </div>
        {calendarOpen && (
          <div data-testid="goal-due-cal" className="rounded-lg border border-line bg-bg p-2">
            <MonthPicker
              value={day ?? ''}
              onPick={(key) => {
                setDay(key);
                setCalendarOpen(false);
              }}
            />
          </div>
        )}
      </div>
      <label className="flex flex-col gap-1.5">
        <span>怎么算做到了</span>
        <input
          data-testid="goal-note-input"
          value={targetNote}
          placeholder="比如「体重到 70」"
          onChange={(e) => setTargetNote(e.target.value)}
          className="h-8 rounded-lg border border-line bg-bg px-2.5 text-[13px] text-ink"
        />
      </label>
      <p className="leading-5 text-faint">期限和达成判定至少要有一个 —— 两个都没有的是愿望,而愿望没有「完成」这个动作。进展按你挂上去的待办算。</p>
      <button type="button" data-testid="goal-to-habit" onClick={toHabit} className="self-start text-accent-deep hover:underline">
        两样都说不出?那多半是个习惯
      </button>
      <div className="flex justify-end gap-2">
        <button type="button" onClick={onClose} className="t-fast rounded-lg px-3 py-1 hover:bg-raised">
          取消
        </button>
        <button type="button" onClick={create} className="t-fast rounded-lg bg-accent px-3 py-1 text-on-accent hover:bg-accent-hover">
          建
        </button>
      </div>
    </div>
  );
}

function AttachPopover({ goal, onClose }: { goal: Goal; onClose: () => void }) {
  const todos = useSchedule((s) => s.todos);
  const free = todos.filter((t) => !t.done && !t.goalId).sort(byDue);
  return (
    <AnchoredPopover anchorSel={`[data-testid="goal-attach-${goal.id}"]`} onClose={onClose} width={280}>
      <div className="mb-2 truncate text-[12px] font-medium text-sub">挂到「{goal.title}」</div>
      {free.length === 0 ? (
        <p className="text-[12px] leading-5 text-faint">没有还没挂目标的未完成待办 —— 先去建一条,或把挂着的解下来。</p>
      ) : (
        <TodoPickList
          todos={free}
          onPick={(id) => {
            useSchedule.getState().updateTodo(id, { goalId: goal.id });
            onClose();
          }}
        />
      )}
    </AnchoredPopover>
  );
}

function LinkedTodo({ todo }: { todo: Todo }) {
  return (
    <li className="flex items-center gap-2 text-[12px]">
      <button
        type="button"
        title={todo.done ? '标为未完成' : '完成'}
        aria-label={todo.done ? '标为未完成' : '完成'}
        data-goal-todo-box={todo.id}
        onClick={() => useSchedule.getState().toggleTodo(todo.id)}
        className={'flex h-4 w-4 shrink-0 items-center justify-center rounded border ' + (todo.done ? 'border-success bg-success text-white' : 'border-line-control')}
      >
        {todo.done && <Check aria-hidden="true" size={11} strokeWidth={3} />}
      </button>
      <span className={'min-w-0 flex-1 truncate ' + (todo.done ? 'text-faint line-through' : 'text-ink')}>{todo.title}</span>
      <button
        type="button"
        title="取消挂到这个目标(待办本身不删)"
        aria-label="取消挂到这个目标(待办本身不删)"
        onClick={() => useSchedule.getState().updateTodo(todo.id, { goalId: undefined })}
        className="t-fast shrink-0 rounded p-0.5 text-faint hover:bg-raised hover:text-sub"
      >
        <Link2Off aria-hidden="true" size={12} />
      </button>
    </li>
  );
}

const TONE_GLOW: Record<string, string> = {
  done: 'border-success shadow-[0_0_0_3px_var(--color-success-soft)]',
  near: 'border-warn shadow-[0_0_0_3px_var(--color-warn-soft)]',
  over: 'border-danger shadow-[0_0_0_3px_var(--color-danger-soft)]',
};

const DUE_TAG: Record<string, string> = {
  over: 'bg-danger-soft text-danger-ink',
  today: 'bg-raised text-sub',
  near: 'bg-warn-soft text-warn-ink',
};

interface GoalCardProps {
  goal: Goal;
  linked: readonly Todo[];
  /** How far the card is dragged, while it is the one dragged. */
  shift?: { x: number; y: number } | null;
  onPointerDown?: (id: string, e: ReactPointerEvent) => void;
}

// Drawn again only when its goal, its linked to-dos or its own drag change.
export const GoalCard = memo(function GoalCard({ goal, linked, shift = null, onPointerDown }: GoalCardProps) {
  const [emojiOpen, setEmojiOpen] = useState(false);
  const [attachOpen, setAttachOpen] = useState(false);
  const { done, total } = goalProgress(linked);
  const state = goalDoneState(goal, linked);
  const achieved = state !== null;
  const days = daysUntil(goal.targetAt);
  const deadlineTone = dueTone(days);
  const tone = achieved ? 'done' : deadlineTone;
  // A tinted card shows its glow in place of the card shadow.
  const glow: string | undefined = tone ? TONE_GLOW[tone] : undefined;
  const dragged = shift !== null;
  const emoji = goalEmoji(goal);
  return (
    <article
      data-goal-card={goal.id}
      data-tone={tone ?? undefined}
      onPointerDown={onPointerDown ? (e) => onPointerDown(goal.id, e) : undefined}
      style={dragged ? { transform: `translate(${shift.x}px, ${shift.y}px)`, zIndex: 20, position: 'relative' } : undefined}
      className={
        'relative flex max-w-[560px] gap-4 rounded-xl border bg-bg p-4 ' +
        (glow ?? 'border-line') +
        (dragged ? ' opacity-90 shadow-pop' : glow ? '' : ' card-shadow')
      }
    >
      <div className="flex shrink-0 flex-col items-center gap-1.5">
        <GoalRing done={done} fin={achieved} total={total}>
          <button
            type="button"
            data-testid={`goal-emoji-${goal.id}`}
            title="换个 emoji"
            onClick={() => setEmojiOpen((o) => !o)}
            className="t-fast flex h-11 w-11 items-center justify-center rounded-full text-[24px] hover:bg-raised"
          >
            {emoji}
          </button>
        </GoalRing>
        <span className="text-[11px] tabular-nums text-faint">{achieved ? '已达成' : total > 0 ? `${done}/${total} 件` : '没挂待办'}</span>
      </div>
      {emojiOpen && (
        <AnchoredPopover anchorSel={`[data-testid="goal-emoji-${goal.id}"]`} onClose={() => setEmojiOpen(false)} width={272}>
          <div className="mb-2 truncate text-[12px] font-medium text-sub">换个 emoji · {goal.title}</div>
          <EmojiPicker
            value={emoji}
            onPick={(picked) => {
              useGoals.getState().updateGoal(goal.id, { emoji: picked });
              setEmojiOpen(false);
            }}
          />
        </AnchoredPopover>
      )}
      <div className="flex min-w-0 flex-1 flex-col gap-2 text-[12px] text-sub">
        <div className="flex items-start gap-2">
          <h3 className={'min-w-0 flex-1 text-[15px] font-semibold ' + (achieved ? 'text-faint' : 'text-ink')}>{goal.title}</h3>
          {!achieved && (
            <button
              type="button"
              data-testid={`goal-mark-${goal.id}`}
              onClick={() => useGoals.getState().updateGoal(goal.id, { doneAt: new Date(nowMs()).toISOString() })}
              className="t-fast shrink-0 rounded-md border border-line px-2 py-0.5 text-[12px] hover:bg-success-soft hover:text-success-ink"
            >
              标记达成
            </button>
          )}
        </div>
        {goal.note && <p className="leading-5">{goal.note}</p>}
        {!achieved && days !== null && deadlineTone && (
          <div data-testid={`goal-due-${goal.id}`} className="flex items-center gap-2">
            <span className={'rounded px-1.5 py-0.5 text-[11px] ' + DUE_TAG[deadlineTone]}>{dayjs(deadlineDay(goal.targetAt)!).format('M月D日')}</span>
            <DueText days={days} />
          </div>
        )}
        {!achieved && goal.targetNote && (
          <div data-testid={`goal-targetnote-${goal.id}`} className="flex items-center gap-2">
            <span className="rounded bg-raised px-1.5 py-0.5 text-[11px]">达成</span>
            <span className="min-w-0 truncate">{goal.targetNote}</span>
          </div>
        )}
        {achieved && (
          <div data-testid={`goal-done-line-${goal.id}`} className="flex items-center gap-1.5 text-success-ink">
            <Check aria-hidden="true" size={13} />
            <span>已达成 · {state === 'marked' ? '你标的' : '关联的都完成了'}</span>
            {state === 'marked' && (
              <button
                type="button"
                data-testid={`goal-unmark-${goal.id}`}
                onClick={() => useGoals.getState().updateGoal(goal.id, { doneAt: undefined })}
                className="ml-1 text-accent-deep hover:underline"
              >
                撤回
              </button>
            )}
          </div>
        )}
        {linked.length > 0 && (
          <ul data-testid="goal-links" className="flex flex-col gap-1">
            {linked.map((t) => (
              <LinkedTodo key={t.id} todo={t} />
            ))}
          </ul>
        )}
        {linked.length === 0 && !achieved && (
          <p className="leading-5 text-faint">还没挂待办上来 —— 点「挂一条待办」,或跟 Nolt 说一句,环就转起来了。</p>
        )}
        <div className="flex items-center gap-2">
          <button
            type="button"
            data-testid={`goal-attach-${goal.id}`}
            onClick={() => setAttachOpen((o) => !o)}
            className="t-fast rounded-md px-2 py-1 text-accent-deep hover:bg-accent-ghost"
          >
            挂一条待办
          </button>
          <button
            type="button"
            onClick={() => useGoals.getState().remove('goal', goal.id)}
            className="t-fast ml-auto rounded-md px-2 py-1 text-faint hover:bg-danger-soft hover:text-danger-ink"
          >
            删除
          </button>
        </div>
        {attachOpen && <AttachPopover goal={goal} onClose={() => setAttachOpen(false)} />}
      </div>
    </article>
  );
});

// A card's height before it is first drawn, from what it holds: the padding and border, and the
// taller of the ring's column and the text's (title, deadline, criterion, linked rows, buttons).
function goalCardHeight(goal: Goal, linked: readonly Todo[]): number {
  const lines = 1 + (goal.note ? 1 : 0) + (goal.targetAt ? 1 : 0) + (goal.targetNote ? 1 : 0) + (linked.length > 0 ? 1 : 0) + 1;
  const text = 23 + (goal.note ? 20 : 0) + (goal.targetAt ? 20 : 0) + (goal.targetNote ? 20 : 0) + (linked.length > 0 ? linked.length * 20 - 4 : 20) + 28;
  return 34 + Math.max(108, text + (lines - 1) * 8);
}

/** A card not drawn yet: its place in the grid, at about its height. */
function GoalShell({ goal, linked }: { goal: Goal; linked: readonly Todo[] }) {
  return (
    <article
      data-goal-card={String(goal.id)}
      data-shell=""
      aria-hidden="true"
      style={{ height: goalCardHeight(goal, linked) }}
      className="max-w-[560px] rounded-xl border border-line bg-bg card-shadow"
    />
  );
}

function BrokenGoalCard({ goal }: { goal: Goal }) {
  return (
    <article data-broken-goal={String(goal.id)} className="flex max-w-[560px] items-center gap-3 rounded-xl border border-dashed border-line-strong bg-panel p-4 text-[12px] text-sub">
      <span className="min-w-0 flex-1">{recordLabel(goal)}</span>
      <button
        type="button"
        onClick={() => useGoals.getState().remove('goal', goal.id)}
        className="t-fast shrink-0 rounded-md border border-line px-2.5 py-1 text-danger-ink hover:bg-danger-soft"
      >
        删除
      </button>
    </article>
  );
}

function GoalDropSlot() {
  return <div data-goal-drop-slot="" className="h-[34px] max-w-[560px] rounded-xl bg-raised" />;
}

interface GoalSectionProps {
  title: string;
  goals: Goal[];
  links: GoalLinks;
  /** Whether a card is drawn in full yet; the others are shells until they come near the view. */
  drawn: (id: string) => boolean;
  open: boolean;
  onToggle: () => void;
  drag?: GoalDrag;
}

export function GoalSection({ title, goals, links, drawn, open, onToggle, drag }: GoalSectionProps) {
  const Chevron = open ? ChevronDown : ChevronRight;
  const dragging = drag?.dragId != null;
  const cards: ReactNode[] = [];
  for (const goal of goals) {
    if (dragging && drag!.slotBefore === goal.id) cards.push(<GoalDropSlot key="slot" />);
    const linked = linksOf(links, goal.id);
    cards.push(
      drawn(String(goal.id)) ? (
        <RowBoundary key={goal.id} fallback={() => <BrokenGoalCard goal={goal} />}>
          <GoalCard goal={goal} linked={linked} shift={drag?.dragId === goal.id ? drag.shift : null} onPointerDown={drag?.pointerDown} />
        </RowBoundary>
      ) : (
        <GoalShell key={goal.id} goal={goal} linked={linked} />
      ),
    );
  }
  if (dragging && drag!.slotBefore === null) cards.push(<GoalDropSlot key="slot" />);
  return (
    <section data-goal-section={title} className="mb-5">
      <button type="button" onClick={onToggle} className="mb-2 flex items-center gap-1.5 text-[13px] font-semibold text-sub">
        {title} <span className="font-normal tabular-nums text-faint">{goals.length}</span>
        <Chevron aria-hidden="true" size={14} />
      </button>
      {open && (
        <div className="grid gap-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(420px, 1fr))' }}>
          {cards}
        </div>
      )}
    </section>
  );
}

export function GoalsPage() {
  const goals = useGoals((s) => s.goals);
  const trashCount = useGoals((s) => s.goalTrash.length);
  const todos = useSchedule((s) => s.todos);
  const [trackLinks] = useState(goalLinksTracker);
  const links = trackLinks(todos);
  const [formOpen, setFormOpen] = useState(false);
  const [liveOpen, setLiveOpen] = useState(true);
  const [doneOpen, setDoneOpen] = useState(true);
  const scrollBox = useRef<HTMLDivElement>(null);
  const drawn = useCardsInView(scrollBox, 'data-goal-card');
  const kept = goals.filter((g) => !g.archivedAt);
  const achieved = kept.filter((g) => goalDoneState(g, linksOf(links, g.id)) !== null);
  const achievedSet = new Set(achieved);
  const live = kept.filter((g) => !achievedSet.has(g)).sort(compareManualRank);
  const drag = useGoalReorderDrag({ ids: live.map((g) => g.id), onReorder: (id, before) => useGoals.getState().reorderGoal(id, before) });

  return (
    <PageWithChat>
      <header className="flex h-[46px] shrink-0 items-center gap-3 border-b border-line px-5">
        <h2 className="text-[15px] font-semibold text-ink">目标</h2>
        <span data-testid="goal-count" className="text-[12px] text-faint">
          {live.length} 个在追
          {achieved.length > 0 && ` · ${achieved.length} 个达成`}
        </span>
        <button
          type="button"
          data-testid="goal-new"
          onClick={() => setFormOpen((o) => !o)}
          className="t-fast ml-auto flex items-center gap-1 rounded-lg bg-accent px-3 py-1 text-[12px] text-on-accent hover:bg-accent-hover"
        >
          <Plus aria-hidden="true" size={13} />
          新目标
        </button>
      </header>
      {formOpen && (
        <AnchoredPopover anchorSel='[data-testid="goal-new"]' onClose={() => setFormOpen(false)} width={300}>
          <GoalForm onClose={() => setFormOpen(false)} />
        </AnchoredPopover>
      )}
      <div ref={scrollBox} className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
        {kept.length > 0 || trashCount > 0 ? (
          <>
            {live.length > 0 && (
              <GoalSection title="进行中" goals={live} links={links} drawn={drawn} open={liveOpen} onToggle={() => setLiveOpen((o) => !o)} drag={drag} />
            )}
            {achieved.length > 0 && (
              <GoalSection title="已达成" goals={achieved} links={links} drawn={drawn} open={doneOpen} onToggle={() => setDoneOpen((o) => !o)} />
            )}
            <TrashGroup kind="goal" />
          </>
        ) : (
          !formOpen && (
            <div data-testid="goal-empty" className="mx-auto mt-20 flex max-w-[400px] flex-col items-center gap-2 text-center">
              <h3 className="text-[15px] font-semibold text-ink">还没有目标</h3>
              <p className="text-[13px] leading-6 text-sub">
                目标要有一个「怎么算做到了」—— 一个期限,或者一句达成判定。没有它的那种,记成待办更合适。
              </p>
              <p className="text-[13px] leading-6 text-faint">也可以直接跟 Nolt 说一句「我想定个目标」。</p>
              <button
                type="button"
                onClick={() => setFormOpen(true)}
                className="t-fast mt-2 rounded-lg bg-accent px-4 py-1.5 text-[13px] text-on-accent hover:bg-accent-hover"
              >
                现在就建一个
              </button>
            </div>
          )
        )}
      </div>
    </PageWithChat>
  );
}
