// The right-click menus of the calendar and the to-do list: the item's time edited in place, its
// completion, skip, delete and priority, a new event on empty time and a line to the assistant;
// and the menu of several picked rows.
import { Bell, Check, Plus, SkipForward, Trash2, Undo2 } from 'lucide-react';
import dayjs from 'dayjs';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useChat } from '../assistant';
import { isSubmitEnter, useAnchoredPosition, useDismiss } from '../kit';
import { pushToast } from '../undo/toasts';
import { completePicked, deletePicked } from './batch';
import { nowMs } from './clock';
import { DatePop, DateTimeField, EndPop, TimePop, type FieldPop } from './TimeFields';
import { PriorityDot, PriorityPopover } from './TodoPopovers';
import { PRIORITY_WORD } from './todoList';
import {
  clearedState,
  initialMenuState,
  menuChanged,
  menuWrite,
  withEndDate,
  withEndTime,
  withSpan,
  withStartDate,
  withStartTime,
  type MenuState,
  type MenuTarget,
} from './menuState';
import { usePicks } from './picks';
import type { ScheduleEvent, TimeSlot, Todo } from './records';
import { useSchedule } from './useSchedule';

export type { MenuTarget };

export const MENU_W = 252;
export const PICK_MENU_W = 168;
const MISSING_TODO = '(待办已不在)';

type PickerOpen = 'date' | 'time' | 'endDate' | 'endTime' | null;

/** The menu's item, looked up in the schedule. */
function useTargetItem(target: MenuTarget): ScheduleEvent | Todo | TimeSlot | undefined {
  return useSchedule((s) => {
    if (target.kind === 'event') return s.events.find((e) => e.id === target.id);
    if (target.kind === 'todo') return s.todos.find((t) => t.id === target.id) ?? s.trash.find((t) => t.id === target.id);
    if (target.kind === 'slot') return s.slots.find((x) => x.id === target.id);
    return undefined;
  });
}

function slotTitle(slot: TimeSlot | undefined): string {
  if (!slot) return MISSING_TODO;
  const { todos, trash } = useSchedule.getState();
  return (todos.find((t) => t.id === slot.todoId) ?? trash.find((t) => t.id === slot.todoId))?.title ?? MISSING_TODO;
}

function IconButton({ title, onClick, children, testId }: { title: string; onClick: () => void; children: ReactNode; testId?: string }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      data-testid={testId}
      onClick={onClick}
      className="t-fast flex h-7 w-7 items-center justify-center rounded-md text-sub hover:bg-raised hover:text-ink"
    >
      {children}
    </button>
  );
}

const clockOf = (ms: number) => dayjs(ms).format('HH:mm');
const dayOf = (ms: number) => dayjs(ms).format('YYYY-MM-DD');

export function CalendarContextMenu({ target, x, y, onClose }: { target: MenuTarget; x: number; y: number; onClose: () => void }) {
  const panel = useRef<HTMLDivElement>(null);
  const item = useTargetItem(target);
  const initial = useMemo(() => initialMenuState(target, item, nowMs()), [target]); // eslint-disable-line react-hooks/exhaustive-deps
  const [state, setState] = useState<MenuState>(initial);
  const [picker, setPicker] = useState<PickerOpen>(null);
  const [line, setLine] = useState('');
  const pos = useAnchoredPosition(panel, { left: x, top: y, bottom: y });
  const pickerRef = useRef(picker);
  pickerRef.current = picker;
  useDismiss(
    (target) => !!panel.current?.contains(target),
    onClose,
    () => {
      if (!pickerRef.current) return false;
      setPicker(null);
      return true;
    },
    { root: panel },
  );

  const store = useSchedule.getState;
  const act = (run: () => void) => {
    try {
      run();
    } catch (error) {
      console.warn('[menu] 这一下没记上', error);
    }
    onClose();
  };

  const timed = target.kind === 'event' || target.kind === 'todo';
  const event = target.kind === 'event' ? (item as ScheduleEvent | undefined) : undefined;
  const todo = target.kind === 'todo' ? (item as Todo | undefined) : undefined;
  const slot = target.kind === 'slot' ? (item as TimeSlot | undefined) : undefined;
  const title = event?.title ?? todo?.title ?? (target.kind === 'slot' ? slotTitle(slot) : '');
  const subject = event?.title || todo?.title || '这个时段';
  const startLabel = state.end !== undefined ? '开始' : target.kind === 'todo' ? '截止' : '时间';

  const apply = () =>
    act(() => {
      const write = menuWrite(target, state);
      if (write?.kind === 'event') store().updateEvent(write.id, write.patch);
      else if (write?.kind === 'todo') store().updateTodo(write.id, write.patch);
    });

  const sendLine = () => {
    const text = line.trim();
    if (!text) return;
    void useChat.getState().send(`关于「${subject}」:${text}`);
    onClose();
  };

  const openFor = (which: 'start' | 'end') => (pop: FieldPop | null) =>
    setPicker(pop === null ? null : which === 'start' ? pop : pop === 'date' ? 'endDate' : 'endTime');

  return (
    <div
      ref={panel}
      role="menu"
      tabIndex={-1}
      data-ctx-menu={target.kind}
      onContextMenu={(e) => e.preventDefault()}
      onPointerDown={(e) => {
        if (!(e.target as Element).closest('[data-ctx-field]')) setPicker(null);
      }}
      className="fixed z-[60] rounded-xl border border-line bg-panel p-2.5 text-[12px] text-ink shadow-pop outline-none"
      style={{ left: pos.left, top: pos.top, width: MENU_W }}
    >
      {title && <div className="mb-1.5 truncate px-0.5 text-[12px] font-medium">{title}</div>}
      {timed && (
        <div className="mb-2 flex flex-col gap-1.5">
          <div role="radiogroup" className="flex w-fit rounded-md bg-raised p-0.5 text-[11px]">
            {(
              [
                ['时间', false],
                ['时间段', true],
              ] as const
            ).map(([label, span]) => (
              <button
                key={label}
                type="button"
                role="radio"
                aria-checked={(state.end !== undefined) === span}
                onClick={() => setState((s) => withSpan(s, span))}
                className={'t-fast rounded px-2 py-0.5 ' + ((state.end !== undefined) === span ? 'bg-panel text-ink shadow-card' : 'text-sub')}
              >
                {label}
              </button>
            ))}
          </div>
          {state.cleared && target.kind === 'todo' ? (
            <div className="rounded-md border border-dashed border-line-strong py-1.5 text-center text-faint">未分配</div>
          ) : (
            <>
              <DateTimeField
                testId="ctx-start"
                label={startLabel}
                date={dayOf(state.start)}
                time={clockOf(state.start)}
                emptyTime={!state.hasTime}
                open={picker === 'date' || picker === 'time' ? picker : null}
                onOpen={openFor('start')}
                onDate={(day) => setState((s) => withStartDate(s, day))}
                onTime={(time) => setState((s) => withStartTime(s, time))}
                renderPop={(which) =>
                  which === 'date' ? (
                    <DatePop value={dayOf(state.start)} onPick={(day) => setState((s) => withStartDate(s, day))} onClose={() => setPicker(null)} />
                  ) : (
                    <TimePop value={state.hasTime ? clockOf(state.start) : ''} onPick={(time) => setState((s) => withStartTime(s, time))} onClose={() => setPicker(null)} />
                  )
                }
              />
              {state.end !== undefined && (
                <DateTimeField
                  testId="ctx-end"
                  label="结束"
                  date={dayOf(state.end)}
                  time={clockOf(state.end)}
                  emptyTime={false}
                  open={picker === 'endDate' ? 'date' : picker === 'endTime' ? 'time' : null}
                  onOpen={openFor('end')}
                  onDate={(day) => setState((s) => withEndDate(s, day))}
                  onTime={(time) => setState((s) => withEndTime(s, time))}
                  renderPop={(which) =>
                    which === 'date' ? (
                      <DatePop value={dayOf(state.end as number)} onPick={(day) => setState((s) => withEndDate(s, day))} onClose={() => setPicker(null)} />
                    ) : (
                      <EndPop start={state.start} value={clockOf(state.end as number)} onPick={(time) => setState((s) => withEndTime(s, time))} onClose={() => setPicker(null)} />
                    )
                  }
                />
              )}
            </>
          )}
        </div>
      )}
      <div className="flex items-center gap-0.5 border-t border-line pt-1.5">
        {event && (
          <IconButton
            title={event.doneOn?.includes(target.kind === 'event' ? target.day : '') ? '标为未完成' : '完成'}
            onClick={() => act(() => target.kind === 'event' && store().toggleEventDone(event.id, target.day))}
          >
            <Check aria-hidden="true" size={14} />
          </IconButton>
        )}
        {todo && (
          <IconButton title={todo.done ? '标为未完成' : '完成'} onClick={() => act(() => store().toggleTodo(todo.id))}>
            <Check aria-hidden="true" size={14} />
          </IconButton>
        )}
        {slot && (
          <IconButton title={slot.done ? '标为没做' : '这一段做完了'} onClick={() => act(() => store().updateSlot(slot.id, { done: !slot.done }))}>
            <Check aria-hidden="true" size={14} />
          </IconButton>
        )}
        {todo && (
          <PriorityPopover
            todoId={todo.id}
            value={todo.priority}
            onPicked={onClose}
            render={({ toggle }) => (
              <button
                type="button"
                title={`优先级 ${PRIORITY_WORD[todo.priority]} —— 点一下改`}
                onClick={toggle}
                className="t-fast flex h-7 w-7 items-center justify-center rounded-md hover:bg-raised"
              >
                <PriorityDot value={todo.priority} />
              </button>
            )}
          />
        )}
        <IconButton title="加提醒" onClick={() => act(() => pushToast({ text: '提醒设置在详情列里', icon: 'bell' }))}>
          <Bell aria-hidden="true" size={14} />
        </IconButton>
        {event && event.repeat !== 'none' && target.kind === 'event' && (
          <IconButton title="跳过本次" testId="ctx-skip" onClick={() => act(() => store().skipOccurrence(event.id, target.day))}>
            <SkipForward aria-hidden="true" size={14} />
          </IconButton>
        )}
        {target.kind === 'blank' && (
          <IconButton
            title="新建日程"
            onClick={() =>
              act(() =>
                store().addDraft(
                  {
                    kind: 'event',
                    title: '新日程',
                    startAt: new Date(state.start).toISOString(),
                    endAt: new Date(state.start + 3_600_000).toISOString(),
                  },
                  { kind: 'manual', at: new Date(nowMs()).toISOString() },
                ),
              )
            }
          >
            <Plus aria-hidden="true" size={14} />
          </IconButton>
        )}
        {target.kind !== 'blank' && (
          <IconButton
            title="删除"
            onClick={() =>
              act(() => {
                if (event) store().deleteEvent(event.id);
                else if (todo) store().deleteTodo(todo.id);
                else if (slot) deleteSlotWithUndo(slot, title);
              })
            }
          >
            <Trash2 aria-hidden="true" size={14} />
          </IconButton>
        )}
        {timed && (
          <span className="ml-auto flex gap-1">
            <button
              type="button"
              onClick={() => setState((s) => clearedState(s))}
              className="t-fast rounded-md px-2 py-1 text-[12px] text-sub hover:bg-raised"
            >
              清除
            </button>
            <button
              type="button"
              data-testid="ctx-apply"
              disabled={!menuChanged(initial, state)}
              onClick={apply}
              className="t-fast rounded-md bg-accent-deep px-2.5 py-1 text-[12px] text-on-accent disabled:opacity-40"
            >
              确定
            </button>
          </span>
        )}
      </div>
      <div className="mt-2 flex items-center gap-1.5 border-t border-line pt-2">
        <span className="text-[11px] font-medium text-accent-deep">Nolt:</span>
        <input
          autoFocus
          data-testid="ctx-line"
          value={line}
          maxLength={300}
          placeholder={target.kind === 'blank' ? '直接说一件事…' : '说点什么…'}
          onChange={(e) => setLine(e.target.value)}
          onKeyDown={(e) => {
            if (isSubmitEnter(e.nativeEvent)) {
              e.preventDefault();
              sendLine();
            }
          }}
          className="h-7 min-w-0 flex-1 rounded-md border border-line-control bg-bg px-1.5 text-[12px] outline-none focus:border-accent"
        />
      </div>
    </div>
  );
}

function deleteSlotWithUndo(slot: TimeSlot, title: string): void {
  const copy = { ...slot };
  useSchedule.getState().deleteSlot(slot.id);
  pushToast({
    text: `「${title}」的那一段已删除`,
    icon: 'undo',
    actions: [{ label: '撤销', undo: true, onAction: () => useSchedule.getState().restoreSlots([copy]) }],
  });
}

/** Runs a batch action of the picked rows and says so when it touched nothing or failed. */
export function runPickAction(verb: '标记' | '删', run: () => number): void {
  try {
    if (run() === 0) pushToast({ text: `没有可${verb}的 —— 选中的这些已经不在清单里了`, icon: 'undo', ttl: 5000 });
  } catch (error) {
    console.error(`[pick] 批量${verb}失败`, error);
    pushToast({ text: `没${verb}成 —— 出错了,再试一次`, icon: 'bell', ttl: 8000 });
  }
}

export function PickMenu({ x, y, onClose }: { x: number; y: number; onClose: () => void }) {
  const panel = useRef<HTMLDivElement>(null);
  const count = usePicks((s) => s.picked.length);
  const [pos, setPos] = useState({ left: x, top: y });
  useDismiss((target) => !!panel.current?.contains(target), onClose, undefined, { root: panel });
  useEffect(() => {
    if (count === 0) onClose();
  }, [count, onClose]);
  useEffect(() => {
    const rect = panel.current?.getBoundingClientRect();
    if (!rect) return;
    setPos({
      left: Math.max(8, Math.min(x, window.innerWidth - rect.width - 8)),
      top: Math.max(8, Math.min(y, window.innerHeight - rect.height - 8)),
    });
  }, [x, y]);
  const item = (label: string, run: () => void, icon: ReactNode) => (
    <button
      type="button"
      role="menuitem"
      onClick={() => {
        run();
        onClose();
      }}
      className="t-fast flex h-7 w-full items-center gap-2 rounded px-2 text-[12px] text-ink hover:bg-raised"
    >
      {icon}
      {label}
    </button>
  );
  return (
    <div
      ref={panel}
      role="menu"
      tabIndex={-1}
      data-pick-menu=""
      onContextMenu={(e) => e.preventDefault()}
      className="fixed z-[60] rounded-lg border border-line bg-panel p-1 shadow-pop outline-none"
      style={{ left: pos.left, top: pos.top, width: PICK_MENU_W }}
    >
      <div className="px-2 py-1 text-[11px] text-faint">选中 {count} 条</div>
      {item('标为完成', () => runPickAction('标记', completePicked), <Check aria-hidden="true" size={13} />)}
      {item('删除', () => runPickAction('删', deletePicked), <Trash2 aria-hidden="true" size={13} />)}
      {item('取消选择', () => usePicks.getState().clear(), <Undo2 aria-hidden="true" size={13} />)}
    </div>
  );
}
