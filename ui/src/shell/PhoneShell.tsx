// The phone layout: three tab panes kept mounted, one shown, over a bottom tab bar. The desktop
// never chooses it; it is here for phone-sized touch screens.
import { Calendar, MessageCircle, User, type LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { ChatPanel } from '../assistant/panel/ChatPanel';
import { SessionListDialog } from '../assistant/panel/SessionListDialog';
import { MobileSchedule } from '../schedule/MobileSchedule';
import { FirstTimeUse } from './FirstTimeUse';
import { useKeyboardInset } from './keyboardInset';
import { Toaster } from './Toaster';

export const PHONE_TABS: readonly { key: string; label: string; icon: LucideIcon }[] = [
  { key: 'chat', label: '对话', icon: MessageCircle },
  { key: 'schedule', label: '日程', icon: Calendar },
  { key: 'me', label: '我的', icon: User },
];

const noop = () => undefined;

function Pending({ label }: { label: string }) {
  return (
    <div data-testid="page-placeholder" className="flex h-full items-center justify-center text-[13px] text-faint">
      {label}
    </div>
  );
}

export function PhoneShell({ gateVisible }: { gateVisible: boolean }) {
  const [tab, setTab] = useState('chat');
  const [sessionList, setSessionList] = useState(false);
  const inset = useKeyboardInset();
  const panes: Record<string, React.ReactNode> = {
    chat: <ChatPanel collapsed={false} onToggle={noop} onSessionsClick={() => setSessionList(true)} />,
    schedule: <MobileSchedule />,
    me: <Pending label="我的" />,
  };
  return (
    <div data-testid="phone-shell" className="flex flex-col bg-bg" style={{ height: '100dvh' }}>
      <div style={{ height: 'env(safe-area-inset-top)' }} />
      <div className="relative min-h-0 flex-1" style={inset > 0 ? { paddingBottom: inset } : undefined}>
        {PHONE_TABS.map(({ key }) => (
          <div key={key} data-pane={key} hidden={key !== tab} aria-hidden={key !== tab} className="h-full">
            {panes[key]}
          </div>
        ))}
      </div>
      {sessionList && <SessionListDialog onClose={() => setSessionList(false)} />}
      {!gateVisible && <FirstTimeUse />}
      <Toaster />
      <nav
        className="flex h-[76px] shrink-0 items-start justify-around border-t border-line"
        style={{ paddingBottom: 'max(12px, env(safe-area-inset-bottom))' }}
      >
        {PHONE_TABS.map(({ key, label, icon: Icon }) => (
          <button
            key={key}
            type="button"
            data-testid={'tab-' + key}
            aria-current={key === tab ? 'page' : undefined}
            onClick={() => setTab(key)}
            className="flex h-16 w-[88px] flex-col items-center justify-center gap-1"
            style={{ color: key === tab ? '#4E6FE3' : undefined }}
          >
            <Icon aria-hidden="true" size={22} />
            <span className="text-[11px]">{label}</span>
          </button>
        ))}
      </nav>
    </div>
  );
}
