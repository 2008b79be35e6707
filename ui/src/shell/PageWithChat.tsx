// A page with the chat column at its right. The column collapses on the user's toggle, and always
// while the window is narrower than 800 px; the user's choice is forgotten when the page unmounts.
import { useEffect, useState, type ReactNode } from 'react';
import { ChatPanel } from '../assistant/ChatPanel';

export const CHAT_PANEL_WIDTH = 424;
export const CHAT_COLLAPSED_WIDTH = 46;
export const CHAT_COLLAPSE_BELOW = 800;

function windowWidth(): number {
  return typeof window === 'undefined' ? 1500 : window.innerWidth;
}

export function chatColumnWidth(userCollapsed: boolean, width: number): number {
  return userCollapsed || width < CHAT_COLLAPSE_BELOW ? CHAT_COLLAPSED_WIDTH : CHAT_PANEL_WIDTH;
}

export function PageWithChat({ children }: { children: ReactNode }) {
  const [userCollapsed, setUserCollapsed] = useState(false);
  const [width, setWidth] = useState(windowWidth);
  useEffect(() => {
    const onResize = () => setWidth(windowWidth());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  const column = chatColumnWidth(userCollapsed, width);
  return (
    <div className="flex h-full min-h-0 min-w-0 flex-1">
      <div className="flex min-h-0 min-w-0 flex-1 flex-col">{children}</div>
      <aside data-testid="chat-column" className="h-full shrink-0 border-l border-line" style={{ width: column }}>
        <ChatPanel collapsed={column === CHAT_COLLAPSED_WIDTH} onToggle={() => setUserCollapsed((c) => !c)} />
      </aside>
    </div>
  );
}
