// The chat column's panel. The conversation itself is not part of this build yet: the panel holds
// its place at the page's right with the collapse toggle.
import { PanelRightClose, PanelRightOpen } from 'lucide-react';

export interface ChatPanelProps {
  collapsed: boolean;
  onToggle: () => void;
}

export function ChatPanel({ collapsed, onToggle }: ChatPanelProps) {
  const Icon = collapsed ? PanelRightOpen : PanelRightClose;
  return (
    <section data-testid="chat-panel" data-collapsed={collapsed ? '1' : '0'} className="flex h-full flex-col bg-chat">
      <div className={'flex h-[46px] shrink-0 items-center border-b border-line ' + (collapsed ? 'justify-center' : 'justify-between px-3')}>
        {!collapsed && <span className="text-[13px] font-semibold text-ink">对话</span>}
        <button
          type="button"
          data-testid="chat-toggle"
          title={collapsed ? '展开对话' : '收起对话'}
          aria-label={collapsed ? '展开对话' : '收起对话'}
          aria-expanded={!collapsed}
          onClick={onToggle}
          className="t-fast flex h-8 w-8 items-center justify-center rounded-md text-faint hover:bg-raised hover:text-ink"
        >
          <Icon aria-hidden="true" size={17} />
        </button>
      </div>
    </section>
  );
}
