// The main window's schedule page: a header, the habit bar, the to-do list or the calendar (day,
// week or month) on the left, the chat at the right with a width the user drags, the selected
// item's detail as a column, a layer or in place of the page by the window's width, and the
// right-click menus and the editor for new events.
import { ChevronLeft, ChevronRight, Plus } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { ChatPanel } from '../assistant/panel/ChatPanel';
import { READING_TEXT } from '../kit';
import { usePrefs } from '../prefs';
import { CalendarContextMenu, PickMenu } from './CalendarContextMenu';
import { nowMs } from './clock';
import { DayView, UntimedStrip } from './DayView';
import type { MenuTarget } from './menuState';
import { MonthView } from './MonthView';
import { HabitBar } from '../goals/HabitBar';
import { editorTargetOf } from './DetailColumn';
import { DetailPanel } from './DetailPanel';
import { ItemEditor } from './ItemEditor';
import type { EditorTarget } from './itemEditor';
import { usePicks } from './picks';
import { dayKey } from './records';
import {
  CHAT_WIDTH_KEY,
  DETAIL_COLUMN_W,
  DETAIL_LAYER_W,
  HEADER_H,
  MODE_LABEL,
  PANE_LABEL,
  chatWidthAfterDrag,
  defaultNewEventTime,
  detailPlacement,
  newEventTemplate,
  readChatWidth,
  spanTitle,
  stepAnchor,
  type CalendarMode,
} from './schedulePage';
import { TodoList } from './TodoList';
import { useSchedule } from './useSchedule';
import { WeekView } from './WeekView';

export const CHAT_COLLAPSED_W = 46;
export const CHAT_COLLAPSE_BELOW = 800;

export function useWindowWidth(): number {
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 1500 : window.innerWidth));
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

function storedChatWidth(): number {
  try {
    return readChatWidth(window.localStorage.getItem(CHAT_WIDTH_KEY));
  } catch {
    return readChatWidth(null);
  }
}

function storeChatWidth(width: number): void {
  try {
    window.localStorage.setItem(CHAT_WIDTH_KEY, String(width));
  } catch {
    // the width is kept for this page only
  }
}

/** The divider between page and chat: reports horizontal moves; a double click reports NaN (reset). */
export function ChatResizeHandle({ onResize, onEnd }: { onResize: (dx: number) => void; onEnd?: () => void }) {
  const last = useRef<number | null>(null);
  const end = () => {
    if (last.current === null) return;
    last.current = null;
    onEnd?.();
  };
  return (
    <div
      data-testid="chat-divider"
      title="拖动调整宽度,双击复位"
      onPointerDown={(e: ReactPointerEvent<HTMLDivElement>) => {
        if (e.button !== 0) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        last.current = e.clientX;
      }}
      onPointerMove={(e) => {
        if (last.current === null) return;
        const dx = e.clientX - last.current;
        if (dx === 0) return;
        last.current = e.clientX;
        onResize(dx);
      }}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={end}
      onDoubleClick={() => {
        onResize(NaN);
        onEnd?.();
      }}
      className="t-fast w-1 shrink-0 cursor-col-resize bg-line hover:bg-accent"
    />
  );
}

function Segmented<V extends string>({ value, options, onPick, testId }: { value: V; options: [V, string][]; onPick: (v: V) => void; testId: string }) {
  return (
    <div role="radiogroup" data-testid={testId} className="flex shrink-0 rounded-lg bg-raised p-0.5 text-[12px]">
      {options.map(([key, label]) => (
        <button
          key={key}
          type="button"
          role="radio"
          aria-checked={value === key}
          data-value={key}
          onClick={() => onPick(key)}
          className={'t-fast rounded-md px-2.5 py-0.5 ' + (value === key ? 'bg-panel font-medium text-ink shadow-card' : 'text-sub hover:text-ink')}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

type EditorRequest = { target: EditorTarget; isNew: boolean };
type OpenMenu = { kind: 'item'; target: MenuTarget; x: number; y: number } | { kind: 'picks'; x: number; y: number };

export function SchedulePage() {
  const [mode, setMode] = useState<CalendarMode>('day');
  const [userCollapsed, setUserCollapsed] = useState(false);
  const [editor, setEditor] = useState<EditorRequest | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [chatWidth, setChatWidth] = useState(storedChatWidth);
  const [focusMsg, setFocusMsg] = useState<string | null>(null);
  const anchor = useSchedule((s) => s.anchor);
  const setAnchor = useSchedule((s) => s.setAnchor);
  const pane = usePrefs((s) => s.pane) === 'list' ? 'list' : 'cal';
  const setPane = usePrefs((s) => s.setPane);
  const sel = usePicks((s) => s.sel);
  const W = useWindowWidth();

  const collapsed = userCollapsed || W < CHAT_COLLAPSE_BELOW;
  const placement = detailPlacement(W);
  const detailShown = sel !== null;
  const widthRef = useRef(chatWidth);
  widthRef.current = chatWidth;

  // The width is followed in a reference so that the end of a drag stores the width just set.
  const resize = (dx: number) => {
    const next = chatWidthAfterDrag(widthRef.current, dx, W, detailShown && placement === 'column' ? DETAIL_COLUMN_W : 0);
    widthRef.current = next;
    setChatWidth(next);
  };

  useEffect(() => {
    if (!sel) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || document.querySelector('[data-modal]')) return;
      usePicks.getState().selectOne(null);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [sel]);

  const previousPane = useRef(pane);
  useEffect(() => {
    if (previousPane.current === 'list' && pane !== 'list') usePicks.setState({ picked: [] });
    previousPane.current = pane;
  }, [pane]);

  const open = useCallback((kind: 'event' | 'todo', id: string, day: string) => usePicks.getState().selectOne({ kind, id, day }), []);
  const openTodo = useCallback((id: string) => usePicks.getState().selectOne({ kind: 'todo', id }), []);
  const create = useCallback((startIso: string, endIso: string) => {
    const item = newEventTemplate(startIso);
    item.endAt = endIso;
    setEditor({ target: { type: 'event', item }, isNew: true });
  }, []);
  const context = useCallback((target: MenuTarget, x: number, y: number) => setMenu({ kind: 'item', target, x, y }), []);
  const rowContext = useCallback((id: string, x: number, y: number) => {
    const picked = usePicks.getState().picked;
    if (picked.length > 1 && picked.includes(id)) setMenu({ kind: 'picks', x, y });
    else setMenu({ kind: 'item', target: { kind: 'todo', id }, x, y });
  }, []);
  const closeMenu = useCallback(() => setMenu(null), []);
  const toggleChat = useCallback(() => setUserCollapsed((c) => !c), []);
  const chatFocused = useCallback(() => setFocusMsg(null), []);
  // The chat keeps its element while the calendar changes modes and days, so that it is not drawn again with them.
  const chat = useMemo(
    () => <ChatPanel collapsed={collapsed} onToggle={toggleChat} focusMsg={focusMsg} onFocused={chatFocused} />,
    [collapsed, toggleChat, focusMsg, chatFocused],
  );

  const editSelected = () => {
    const target = sel && editorTargetOf(sel.kind, sel.id);
    if (target) setEditor({ target, isNew: false });
  };
  const detail = sel && <DetailPanel sel={sel} day={anchor} onClose={() => usePicks.getState().selectOne(null)} onEdit={editSelected} />;
  const { title, subtitle } = spanTitle(mode, anchor, nowMs());
  const calendarReading = useSchedule((s) => !s.hydrated && !s.readOnly);

  const left =
    detailShown && placement === 'page' ? (
      <div data-testid="detail-page" className="flex min-h-0 min-w-0 flex-1 flex-col">
        {detail}
      </div>
    ) : (
      <div data-testid="schedule-page" data-mode={mode} data-pane={pane} className="relative flex min-h-0 min-w-0 flex-1 flex-col">
        <header className="flex shrink-0 items-center gap-2 border-b border-line px-3" style={{ height: HEADER_H }}>
          <Segmented testId="pane-switch" value={pane} options={[['list', PANE_LABEL.list], ['cal', PANE_LABEL.cal]]} onPick={setPane} />
          {pane === 'cal' && (
            <>
              <div className="flex min-w-0 items-baseline gap-1.5 pl-1">
                <span data-testid="span-title" className="truncate text-[15px] font-semibold text-ink">
                  {title}
                </span>
                <span data-testid="span-subtitle" className="truncate text-[12px] text-faint">
                  {subtitle}
                </span>
              </div>
              <div className="flex shrink-0 items-center gap-0.5">
                <button type="button" title="上一个" aria-label="上一个" onClick={() => setAnchor(stepAnchor(mode, anchor, -1))} className="t-fast rounded-md p-1 text-sub hover:bg-raised">
                  <ChevronLeft aria-hidden="true" size={16} />
                </button>
                <button type="button" onClick={() => setAnchor(dayKey(nowMs()))} className="t-fast rounded-md px-2 py-0.5 text-[12px] text-sub hover:bg-raised">
                  今天
                </button>
                <button type="button" title="下一个" aria-label="下一个" onClick={() => setAnchor(stepAnchor(mode, anchor, 1))} className="t-fast rounded-md p-1 text-sub hover:bg-raised">
                  <ChevronRight aria-hidden="true" size={16} />
                </button>
              </div>
              {/* Until the schedule is read the grid's empty days are no claim: it says so. */}
              {calendarReading && (
                <span data-testid="calendar-reading" className="shrink-0 pl-1 text-[12px] text-faint">
                  {READING_TEXT}
                </span>
              )}
              <span className="flex-1" />
              <Segmented testId="mode-switch" value={mode} options={[['day', MODE_LABEL.day], ['week', MODE_LABEL.week], ['month', MODE_LABEL.month]]} onPick={setMode} />
            </>
          )}
        </header>
        {mode === 'day' && <HabitBar />}
        {pane === 'list' ? (
          <div className="flex min-h-0 flex-1 flex-col">
            <TodoList onOpen={openTodo} onContext={rowContext} selectedId={sel?.kind === 'todo' ? sel.id : null} />
          </div>
        ) : (
          <>
            {mode === 'day' && (
              <>
                <UntimedStrip day={anchor} onOpen={open} selectedId={sel?.id} />
                <DayView day={anchor} sel={sel} onOpen={open} onFocusDraft={setFocusMsg} onCreate={create} onContext={context} />
              </>
            )}
            {mode === 'week' && <WeekView anchor={anchor} sel={sel} onOpen={open} onFocusDraft={setFocusMsg} onCreate={create} />}
            {mode === 'month' && (
              <MonthView
                anchor={anchor}
                sel={sel}
                onOpen={open}
                onPickDay={(day) => {
                  setAnchor(day);
                  setMode('day');
                }}
              />
            )}
            <button
              type="button"
              data-testid="new-event"
              title="新建日程"
              aria-label="新建日程"
              onClick={() => setEditor({ target: { type: 'event', item: newEventTemplate(defaultNewEventTime(anchor, nowMs())) }, isNew: true })}
              className="t-fast absolute z-[20] flex h-[42px] w-[42px] items-center justify-center rounded-full bg-accent-deep text-on-accent shadow-float hover:bg-accent-hover"
              style={{ bottom: 18, right: 20 }}
            >
              <Plus aria-hidden="true" size={20} />
            </button>
          </>
        )}
      </div>
    );

  return (
    <div className="flex h-full min-h-0 min-w-0 flex-1">
      {left}
      {!collapsed && <ChatResizeHandle onResize={resize} onEnd={() => storeChatWidth(widthRef.current)} />}
      <aside data-testid="chat-column" className="relative h-full shrink-0 border-l border-line" style={{ width: collapsed ? CHAT_COLLAPSED_W : chatWidth }}>
        {chat}
        {detailShown && placement === 'layer' && (
          <div data-testid="detail-layer" className="absolute top-0 right-0 z-[30] h-full border-l border-line shadow-float" style={{ width: DETAIL_LAYER_W }}>
            {detail}
          </div>
        )}
      </aside>
      {detailShown && placement === 'column' && (
        <aside data-testid="detail-column" className="h-full shrink-0 border-l border-line" style={{ width: DETAIL_COLUMN_W }}>
          {detail}
        </aside>
      )}
      {menu?.kind === 'item' && <CalendarContextMenu key={JSON.stringify(menu.target)} target={menu.target} x={menu.x} y={menu.y} onClose={closeMenu} />}
      {menu?.kind === 'picks' && <PickMenu x={menu.x} y={menu.y} onClose={closeMenu} />}
      {editor && <ItemEditor key={editor.target.item.id} target={editor.target} isNew={editor.isNew} onClose={() => setEditor(null)} />}
    </div>
  );
}
