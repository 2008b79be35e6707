// A page with the chat column at its right. The column collapses on the user's toggle, and always
// while the window is narrower than 800 px; the user's choice is forgotten when the page unmounts.
// A page may pass a detail: a column of its own after the chat in a wide window, else a layer over
// the right part of the chat column.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { ChatPanel } from '../assistant/panel/ChatPanel';

export const CHAT_PANEL_WIDTH = 424;
export const CHAT_COLLAPSED_WIDTH = 46;
export const CHAT_COLLAPSE_BELOW = 800;

function windowWidth(): number {
  return typeof window === 'undefined' ? 1500 : window.innerWidth;
}

export const PAGE_DETAIL_WIDTH = 424;
export const PAGE_DETAIL_LAYER_WIDTH = 360;
export const PAGE_DETAIL_COLUMN_FROM = 1400;

export function chatColumnWidth(userCollapsed: boolean, width: number): number {
  return userCollapsed || width < CHAT_COLLAPSE_BELOW ? CHAT_COLLAPSED_WIDTH : CHAT_PANEL_WIDTH;
}

export function PageWithChat({ children, detail }: { children: ReactNode; detail?: ReactNode }) {
  const [userCollapsed, setUserCollapsed] = useState(false);
  const [width, setWidth] = useState(windowWidth);
  useEffect(() => {
    const onResize = () => setWidth(windowWidth());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  const column = chatColumnWidth(userCollapsed, width);
  const collapsed = column === CHAT_COLLAPSED_WIDTH;
  const toggle = useCallback(() => setUserCollapsed((c) => !c), []);
  // The same element while the column keeps its state, so a change on the page (a tick, a typed
  // letter) does not draw the chat column again.
  const chat = useMemo(() => <ChatPanel collapsed={collapsed} onToggle={toggle} />, [collapsed, toggle]);
  return (
    <div className="flex h-full min-h-0 min-w-0 flex-1">
      {/* Contained: its size comes from the row, never from what it holds, so a change on the page
          (a tick, a count in the header) is laid out and painted within the page and does not lay
          out the chat column again, whose scrolling list then has the whole window painted anew.
          A layer fixed over the whole window belongs outside it. */}
      <div className="flex min-h-0 min-w-0 flex-1 flex-col [contain:strict]">{children}</div>
      <aside data-testid="chat-column" className="relative h-full shrink-0 border-l border-line" style={{ width: column }}>
        {chat}
        {detail && width < PAGE_DETAIL_COLUMN_FROM && (
          <div data-testid="detail-layer" className="absolute top-0 right-0 z-[30] h-full border-l border-line bg-bg shadow-float" style={{ width: PAGE_DETAIL_LAYER_WIDTH }}>
            {detail}
          </div>
        )}
      </aside>
      {detail && width >= PAGE_DETAIL_COLUMN_FROM && (
        <aside data-testid="detail-column" className="h-full shrink-0 border-l border-line" style={{ width: PAGE_DETAIL_WIDTH }}>
          {detail}
        </aside>
      )}
    </div>
  );
}
