// The to-do list: five collapsible buckets, the quick add above the first, picks by mouse and
// keyboard with the pick bar, rows dragged between and within buckets or onto a time grid, and
// the inline popovers for a to-do's time and priority.
import { Check, ChevronDown } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { NOT_READ_TEXT, ProgressBar, READING_TEXT, rowsToDraw, useOffsetWithin, useViewport, type Viewport } from '../kit';
import { RowBoundary } from '../shell/RowBoundary';
import { completePicked, deletePicked } from './batch';
import { useDragState, bucketDropZone, type DropTarget } from './geometry';
import { usePicks } from './picks';
import { BUCKET_LABEL, isTodoOverdue, todoBucketOf, type Todo, type TodoBucket } from './records';
import {
  BUCKETS,
  BUCKET_COLOR,
  PRIORITY_DOT,
  PRIORITY_WORD,
  ROW_HEIGHT,
  bucketRows,
  dueChipText,
  progressOf,
  readCollapsed,
  visibleOrder,
  writeCollapsed,
  type CollapseMap,
} from './todoList';
import { noteLine } from '../notes/markdown';
import { PriorityPopover, TodoTimePopover } from './TodoPopovers';
import { TodoQuickAdd } from './TodoQuickAdd';
import { usePaneDrag } from './usePaneDrag';
import { useSchedule } from './useSchedule';

export const DRAG_ROW_HINT = '拖到任意一组的任意位置(跨组也行);拖到时间轴上定时刻';
export const PICK_HINT = 'Ctrl 点加减 · Shift 点连选 · 点空白处或 Esc 退出';

export interface TodoListProps {
  onOpen?: (id: string) => void;
  onTime?: (id: string) => void;
  onContext?: (id: string, x: number, y: number) => void;
  selectedId?: string | null;
}

interface Modifiers {
  ctrl: boolean;
  shift: boolean;
}

export interface TodoRowProps {
  todo: Todo;
  trashed: boolean;
  onToggle: (id: string) => void;
  onOpen: (id: string, modifiers: Modifiers) => void;
  onTime: (id: string) => void;
  onDrop: (id: string, target: DropTarget) => void;
  onContext: (id: string, x: number, y: number) => void;
  selected: boolean;
  picked: boolean;
  cursored: boolean;
  /** A drag hovers this row: the drop place shows before it. */
  slotBefore?: boolean;
}

const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();

/** Runs a change the store may refuse (not read yet, or read-only) and says why when it does. */
function attempt(change: () => void): void {
  try {
    change();
  } catch (error) {
    console.warn('[todo] 这一下没记上', error);
  }
}

export const TodoRow = memo(function TodoRow(props: TodoRowProps) {
  const { todo, trashed, selected, picked, cursored } = props;
  const [timeOpen, setTimeOpen] = useState(false);
  // The modifiers of the press, read when it turns out to be a click.
  const mods = useRef<Modifiers>({ ctrl: false, shift: false });
  const drag = usePaneDrag({
    id: todo.id,
    onDrop: (target) => props.onDrop(todo.id, target),
    onClick: () => props.onOpen(todo.id, mods.current),
  });
  const overdue = isTodoOverdue(todo);
  const strike = trashed ? 'trash' : todo.done ? 'done' : 'none';
  const chipSel = `[data-time-chip="${todo.id.replace(/["\\]/g, '\\$&')}"]`;
  const note = todo.note ? noteLine(todo.note) : '';

  // The drop place is drawn inside the row's own wrapper: moving a sibling in the DOM would take
  // the pointer capture away from the row being dragged.
  return (
    <div>
      {props.slotBefore && <DragSlot />}
      <div
        data-row={todo.id}
        data-picked={picked ? '1' : undefined}
        data-cursor={cursored ? '1' : undefined}
        style={{ height: drag.dragging ? 0 : ROW_HEIGHT }}
        className="relative"
      >
        <div
          {...drag.handlers}
          onPointerDown={(e) => {
            mods.current = { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey };
            if (e.shiftKey) e.preventDefault();
            drag.handlers.onPointerDown(e);
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            props.onContext(todo.id, e.clientX, e.clientY);
          }}
          title={DRAG_ROW_HINT}
          style={drag.float}
          className={
            'group flex h-[34px] cursor-grab touch-none items-center gap-2 rounded-md border-l-2 pr-2 pl-1.5 select-none ' +
            (picked || selected ? 'border-accent bg-accent-ghost ' : 'border-transparent hover:bg-raised ') +
            (cursored ? 'outline-1 outline-offset-[-1px] outline-accent outline-dashed ' : '') +
            (drag.dragging ? 'bg-bg shadow-pop' : '')
          }
        >
          <button
            type="button"
            data-testid="tick"
            aria-label={todo.done ? '标为未完成' : '完成'}
            title={todo.done ? '标为未完成' : '完成'}
            aria-pressed={todo.done}
            onPointerDown={stop}
            onClick={() => props.onToggle(todo.id)}
            className={
              't-fast flex h-4 w-4 shrink-0 items-center justify-center rounded border ' +
              (todo.done
                ? trashed
                  ? 'border-danger bg-danger text-on-accent'
                  : 'border-success bg-success text-on-accent'
                : overdue
                  ? 'border-danger'
                  : trashed
                    ? 'border-danger/60'
                    : 'border-line-control')
            }
          >
            {todo.done && <Check aria-hidden="true" size={11} strokeWidth={3} />}
          </button>
          <span
            data-strike={strike}
            className={
              'max-w-[220px] shrink-0 truncate text-[13px] ' +
              (trashed ? 'text-danger-ink line-through' : todo.done ? 'text-faint line-through' : 'text-ink')
            }
          >
            {todo.title}
          </span>
          <span className="min-w-0 flex-1 truncate text-[12px] text-faint">{note}</span>
          {todo.tags?.[0] && <span className="shrink-0 rounded bg-raised px-1.5 text-[11px] text-sub">{todo.tags[0]}</span>}
          {!todo.done && !trashed && todo.priority && (
            <span onPointerDown={stop} className="flex shrink-0">
              <PriorityPopover
                todoId={todo.id}
                value={todo.priority}
                align="right"
                render={({ toggle }) => (
                  <button
                    type="button"
                    title={`优先级 ${PRIORITY_WORD[todo.priority]}`}
                    onClick={toggle}
                    className="flex h-5 w-5 items-center justify-center rounded hover:bg-raised"
                  >
                    <span aria-hidden="true" className={'h-2 w-2 rounded-full ' + PRIORITY_DOT[todo.priority]} />
                  </button>
                )}
              />
            </span>
          )}
          <button
            type="button"
            data-time-chip={todo.id}
            title={todo.dueAt ? '改时间' : '定个时间'}
            onPointerDown={stop}
            onClick={() => {
              setTimeOpen((o) => !o);
              props.onTime(todo.id);
            }}
            className={
              't-fast shrink-0 rounded px-1.5 text-[12px] tabular-nums hover:bg-raised ' + (overdue ? 'text-danger' : 'text-faint')
            }
          >
            {dueChipText(todo, overdue)}
          </button>
        </div>
        {timeOpen && <TodoTimePopover todo={todo} anchorSel={chipSel} onClose={() => setTimeOpen(false)} />}
      </div>
    </div>
  );
});

export interface BucketSectionProps {
  label: string;
  /** Absent while the list has not been read: the header shows no count rather than a false 0. */
  count?: number;
  bucket: TodoBucket;
  trash: boolean;
  collapsed: boolean;
  onToggle: () => void;
  onEmpty?: () => void;
  incoming: boolean;
  grow?: boolean;
  above?: ReactNode;
  children: ReactNode;
}

export function BucketSection(props: BucketSectionProps) {
  const { label, count, bucket, trash, collapsed, incoming, grow } = props;
  const open = !collapsed || incoming;
  return (
    <section
      {...bucketDropZone(bucket, label)}
      data-incoming={incoming ? '1' : undefined}
      className={
        'rounded-lg px-1 ' +
        (grow ? 'flex-1 ' : '') +
        (incoming ? (trash ? 'bg-danger-soft' : 'bg-accent-ghost') : '')
      }
    >
      {props.above}
      <div className="flex h-8 items-center gap-2 px-1.5">
        <div
          role="button"
          tabIndex={0}
          data-bucket-header={bucket}
          aria-expanded={open}
          title={collapsed ? '展开' : '收起'}
          onClick={props.onToggle}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' && e.key !== ' ') return;
            e.preventDefault();
            props.onToggle();
          }}
          className="flex min-w-0 flex-1 cursor-pointer items-center gap-2 text-[12px] font-medium text-sub"
        >
          <span aria-hidden="true" className="h-2.5 w-2.5 rounded-sm" style={{ background: BUCKET_COLOR[bucket] }} />
          <span>{label}</span>
          {count !== undefined && <span className="tabular-nums text-faint">{count}</span>}
          {incoming ? (
            <span className={trash ? 'text-danger' : 'text-accent-deep'}>{trash ? '松手删除' : '放这儿'}</span>
          ) : (
            <ChevronDown aria-hidden="true" size={13} className={'t-fast text-faint ' + (collapsed ? '-rotate-90' : '')} />
          )}
        </div>
        {trash && count !== undefined && count > 0 && props.onEmpty && (
          <button type="button" onClick={props.onEmpty} className="t-fast rounded px-1.5 text-[12px] text-danger hover:bg-danger-soft">
            清空
          </button>
        )}
      </div>
      {open && <div className="relative">{props.children}</div>}
    </section>
  );
}

interface BucketRowsProps {
  bucket: TodoBucket;
  list: Todo[];
  box: RefObject<HTMLElement | null>;
  viewport: Viewport | null;
  /** Ids drawn wherever they are: the row being dragged (it holds the pointer) and the cursor. */
  keepIds: (string | null | undefined)[];
  renderRow: (todo: Todo, slotBefore: boolean) => ReactNode;
}

// A bucket's rows: only those in view (and a few beyond) are drawn, empty space stands for the
// rest, so a list of thousands draws, scrolls and changes as fast as a short one.
// Where a drag over the bucket would drop is read here, not by the whole list: when the drop place
// moves from one row to the next, only the bucket's rows are drawn again, and of them only the two
// whose drop place changed (the rows are memoised).
function BucketRows({ bucket, list, box, viewport, keepIds, renderRow }: BucketRowsProps) {
  const slotId = useDragState((s) => (s.zone === 'b:' + bucket && s.beforeId !== s.dragId ? s.beforeId : null));
  const [ref, offset] = useOffsetWithin(box);
  const keep = keepIds.filter((id): id is string => !!id).map((id) => list.findIndex((t) => t.id === id));
  const { runs, gapAfter } = rowsToDraw(list.length, ROW_HEIGHT, offset, viewport, keep);
  const children: ReactNode[] = [];
  runs.forEach((run, i) => {
    if (run.gapBefore > 0) children.push(<div key={`gap${i}`} aria-hidden="true" style={{ height: run.gapBefore }} />);
    for (let index = run.from; index < run.to; index++) children.push(renderRow(list[index], list[index].id === slotId));
  });
  if (gapAfter > 0) children.push(<div key="gap-end" aria-hidden="true" style={{ height: gapAfter }} />);
  return <div ref={ref}>{children}</div>;
}

function DragSlot() {
  return <div data-testid="drag-slot" style={{ height: ROW_HEIGHT }} className="rounded-md border border-dashed border-accent bg-accent-ghost" />;
}

function DragSlotAtEnd({ bucket }: { bucket: TodoBucket }) {
  const shown = useDragState((s) => s.zone === 'b:' + bucket && s.beforeId === null);
  return shown ? <DragSlot /> : null;
}

export function PickBar() {
  const n = usePicks((s) => s.picked.length);
  if (n === 0) return null;
  return (
    <div data-testid="pickbar" className="flex h-10 shrink-0 items-center gap-3 border-t border-line bg-panel px-4 text-[12px]">
      <span className="text-ink">
        已选 <span data-testid="pickbar-n">{n}</span> 条
      </span>
      <button
        type="button"
        data-testid="pickbar-done"
        onClick={() => attempt(completePicked)}
        className="t-fast h-7 rounded-md bg-accent px-2.5 text-on-accent hover:bg-accent-hover"
      >
        标为完成
      </button>
      <button
        type="button"
        data-testid="pickbar-del"
        onClick={() => attempt(deletePicked)}
        className="t-fast h-7 rounded-md border border-line px-2.5 text-danger hover:bg-danger-soft"
      >
        删除
      </button>
      <span className="ml-auto truncate text-faint">{PICK_HINT}</span>
    </div>
  );
}

function inEditable(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== 'function') return false;
  return !!el.closest('input, textarea, [contenteditable=""], [contenteditable="true"]');
}

export function TodoList({ onOpen, onTime, onContext, selectedId }: TodoListProps) {
  const todos = useSchedule((s) => s.todos);
  const trash = useSchedule((s) => s.trash);
  const read = useSchedule((s) => (s.hydrated ? 'read' : s.readOnly ? 'failed' : 'reading'));
  const picked = usePicks((s) => s.picked);
  const cursor = usePicks((s) => s.cursor);
  const [collapsed, setCollapsed] = useState<CollapseMap>(readCollapsed);
  // Only the bucket a drag hovers and the row it lifts: where in the bucket it would drop is the
  // slots' own subscription.
  const hovered = useDragState((s) => (s.zone?.startsWith('b:') ? (s.zone.slice(2) as TodoBucket) : null));
  const dragId = useDragState((s) => s.dragId);
  const scrollBox = useRef<HTMLDivElement>(null);
  const viewport = useViewport(scrollBox);

  const rows = useMemo(() => bucketRows(todos, trash), [todos, trash]);
  const order = useMemo(() => visibleOrder(rows, collapsed, hovered), [rows, collapsed, hovered]);
  const pickedSet = useMemo(() => new Set(picked), [picked]);
  const progress = useMemo(() => progressOf(todos), [todos]);

  // Read through a reference so the rows' click handler stays the same while the order changes,
  // and a change to one to-do re-renders only its own row.
  const orderRef = useRef(order);
  orderRef.current = order;
  const open = useCallback(
    (id: string, mods: Modifiers) => {
      const picks = usePicks.getState();
      if (mods.ctrl) picks.toggle(id);
      else if (mods.shift) picks.rangeTo(orderRef.current, id);
      else if (onOpen) onOpen(id);
      else picks.selectOne({ kind: 'todo', id });
    },
    [onOpen],
  );

  const drop = useCallback((id: string, target: DropTarget) => {
    const store = useSchedule.getState();
    const inTrash = store.trash.some((t) => t.id === id);
    attempt(() => {
      if (target.kind === 'time') {
        if (inTrash) store.restoreTodo(id);
        store.setItemTime('todo', id, target.at);
        return;
      }
      if (target.bucket === 'trash') {
        if (!inTrash) store.deleteTodo(id);
        return;
      }
      const todo = store.todos.find((t) => t.id === id) ?? store.trash.find((t) => t.id === id);
      if (!todo) return;
      const from: TodoBucket = inTrash ? 'trash' : todoBucketOf(todo);
      if (from !== target.bucket) store.setTodoBucket(id, target.bucket);
      if (target.beforeId !== id) useSchedule.getState().reorderTodo(id, target.beforeId);
    });
  }, []);

  const toggle = useCallback((id: string) => attempt(() => useSchedule.getState().toggleTodo(id)), []);
  const time = useCallback((id: string) => onTime?.(id), [onTime]);
  const context = useCallback((id: string, x: number, y: number) => onContext?.(id, x, y), [onContext]);

  const toggleBucket = (bucket: TodoBucket) => {
    const next = { ...collapsed, [bucket]: !collapsed[bucket] };
    setCollapsed(next);
    writeCollapsed(next);
    if (next[bucket]) usePicks.getState().drop(rows[bucket].map((t) => t.id));
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (inEditable(e.target)) return;
      const picks = usePicks.getState();
      if (e.key === 'Escape') {
        if (picks.picked.length > 0 || picks.cursor) picks.clear();
        return;
      }
      if (e.key === 'Delete') {
        if (picks.picked.length > 0 && !document.querySelector('[data-modal]')) {
          e.preventDefault();
          attempt(deletePicked);
        }
        return;
      }
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      if (order.length === 0) return;
      e.preventDefault();
      const at = picks.cursor ? order.indexOf(picks.cursor) : -1;
      const next =
        at < 0 ? order[0] : order[Math.max(0, Math.min(order.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)))];
      if (e.shiftKey) picks.rangeTo(order, next);
      else picks.moveCursor(next, e.ctrlKey || e.metaKey ? 'only' : 'plain');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [order]);

  // The keyboard cursor stays in view (its row is always drawn, wherever it is).
  useEffect(() => {
    if (!cursor) return;
    const row = scrollBox.current?.querySelector(`[data-row="${cursor.replace(/["\\]/g, '\\$&')}"]`);
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [cursor]);

  const onEmptyPress = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    const el = e.target as HTMLElement;
    if (el.closest('[data-row], [data-bucket-header], [data-testid="todo-quick-add"]')) return;
    if (usePicks.getState().picked.length > 0) usePicks.getState().clear();
  };

  return (
    <div data-testid="todo-list" className="flex h-full min-h-0 flex-col">
      <div className="flex h-[46px] shrink-0 items-center gap-3 border-b border-line px-4">
        <span className="text-[13px] font-semibold text-ink">待办</span>
        {read === 'read' ? (
          <>
            <span data-testid="todo-progress" className="text-[12px] tabular-nums text-sub">
              {progress.done} / {progress.total} 已完成
            </span>
            <ProgressBar percent={progress.percent} className="w-[60px]" />
          </>
        ) : (
          <span data-testid="todo-progress" data-reading={read} className="text-[12px] text-faint">
            {read === 'reading' ? READING_TEXT : NOT_READ_TEXT}
          </span>
        )}
        <span className="ml-auto text-[12px] text-faint">按时间</span>
      </div>
      <div ref={scrollBox} onPointerDown={onEmptyPress} className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-3 py-2">
        {BUCKETS.map((bucket) => {
          const list = rows[bucket];
          const incoming = hovered === bucket;
          const renderRow = (todo: Todo, slotBefore: boolean) => (
              <RowBoundary
                key={todo.id}
                fallback={() => (
                  <div className="flex h-[34px] items-center px-2 text-[12px] text-danger">
                    这一条显示不了
                  </div>
                )}
              >
                <TodoRow
                  todo={todo}
                  trashed={bucket === 'trash'}
                  onToggle={toggle}
                  onOpen={open}
                  onTime={time}
                  onDrop={drop}
                  onContext={context}
                  selected={selectedId === todo.id}
                  picked={pickedSet.has(todo.id)}
                  cursored={cursor === todo.id}
                  slotBefore={slotBefore}
                />
              </RowBoundary>
          );
          return (
            <BucketSection
              key={bucket}
              label={BUCKET_LABEL[bucket]}
              count={read === 'read' ? list.length : undefined}
              bucket={bucket}
              trash={bucket === 'trash'}
              collapsed={!!collapsed[bucket]}
              onToggle={() => toggleBucket(bucket)}
              onEmpty={bucket === 'trash' ? () => attempt(() => useSchedule.getState().emptyTrash()) : undefined}
              incoming={incoming}
              grow={bucket === 'trash'}
              above={bucket === 'open' ? <div className="mb-1"><TodoQuickAdd /></div> : undefined}
            >
              <BucketRows bucket={bucket} list={list} box={scrollBox} viewport={viewport} keepIds={[dragId, cursor]} renderRow={renderRow} />
              <DragSlotAtEnd bucket={bucket} />
            </BucketSection>
          );
        })}
      </div>
      <PickBar />
    </div>
  );
}
