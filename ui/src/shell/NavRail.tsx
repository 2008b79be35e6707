// The navigation rail at the main window's left: the orb, one button per page, and at the bottom
// the focus badge, the route marks, the sync button and the avatar.
import {
  BellRing,
  CalendarCheck,
  Clock,
  Cloud,
  CloudAlert,
  CloudOff,
  Cpu,
  Lock,
  RefreshCw,
  Repeat,
  Settings,
  Target,
  WifiOff,
  type LucideIcon,
} from 'lucide-react';
import { useState } from 'react';
import { useAccount } from '../account/useAccount';
import { FocusBadge } from '../focus/FocusBadge';
import { Halo } from '../kit';
import { usePrefs } from '../prefs';
import { useSyncClock } from '../sync/syncClock';
import { syncDisplay, syncNowBlocked, syncRailLabel, syncTip, SYNC_TEXT } from '../sync/syncTexts';
import { syncNow, useSyncStatus, useUnhydratedStores } from '../sync/wiring';
import { pushToast } from '../undo/toasts';
import { PRIVACY_STORAGE_NOTE } from './privacyNote';

export interface RailItem {
  key: string;
  label: string;
  icon: LucideIcon;
}

export const RAIL_ITEMS: readonly RailItem[] = [
  { key: 'today', label: '今天', icon: CalendarCheck },
  { key: 'focus', label: '专注', icon: Clock },
  { key: 'goals', label: '目标', icon: Target },
  { key: 'habits', label: '习惯', icon: Repeat },
  { key: 'reminders', label: '提醒', icon: BellRing },
  { key: 'settings', label: '设置', icon: Settings },
];

/** The local engine is not part of this build yet: it is never ready. */
const LOCAL_ENGINE_READY = false;

export const PRIVACY_MARK_TEXT =
  '隐私模式开着:这一轮只走本机,说过的话不出这台电脑。让它记住的会存进记忆,以后别的对话会带上 —— 记的当下会提醒你。';
export const OFFLINE_MARK_TEXT = '离线:云端对话暂不可用,日程和提醒不受影响';
export const LOCAL_MARK_TEXT = '正在用本机模型回答';

function RailButton({ item, current, onPick }: { item: RailItem; current: boolean; onPick: () => void }) {
  const Icon = item.icon;
  return (
    <button
      type="button"
      data-testid={'rail-' + item.key}
      title={item.label}
      aria-label={item.label}
      aria-current={current ? 'page' : undefined}
      onClick={onPick}
      className={
        't-fast flex h-10 w-10 items-center justify-center rounded-xl ' +
        (current ? 'bg-accent-soft text-accent-deep' : 'text-faint hover:bg-raised')
      }
    >
      <Icon aria-hidden="true" size={19} strokeWidth={current ? 2.2 : 1.8} />
    </button>
  );
}

function Mark({ icon: Icon, title, kind }: { icon: LucideIcon; title: string; kind: string }) {
  return (
    <span data-route-mark={kind} title={title} className="flex h-6 w-6 items-center justify-center rounded-md text-faint">
      <Icon aria-hidden="true" size={12} />
    </span>
  );
}

export function RouteIndicators() {
  const offline = usePrefs((s) => s.offline);
  const privacyMode = usePrefs((s) => s.privacyMode);
  const syncEnabled = usePrefs((s) => s.syncEnabled);
  const lastRoute = usePrefs((s) => s.lastRoute);
  const local = lastRoute ? lastRoute.kind === 'local' : (privacyMode || offline) && LOCAL_ENGINE_READY;
  if (!privacyMode && !offline && !local) return null;
  return (
    <div data-testid="route-indicators" className="flex flex-col items-center gap-1">
      {privacyMode && <Mark kind="privacy" icon={Lock} title={PRIVACY_MARK_TEXT + (syncEnabled ? PRIVACY_STORAGE_NOTE : '')} />}
      {offline && <Mark kind="offline" icon={WifiOff} title={OFFLINE_MARK_TEXT} />}
      {local && <Mark kind="local" icon={Cpu} title={LOCAL_MARK_TEXT} />}
    </div>
  );
}

const WARNING_DISPLAYS = new Set(['error', 'offline', 'unsent', 'stale']);

function syncIcon(display: string): { icon: LucideIcon; tone: string; spin?: boolean } {
  if (display === 'busy') return { icon: RefreshCw, tone: 'text-accent-deep', spin: true };
  if (WARNING_DISPLAYS.has(display)) return { icon: CloudAlert, tone: 'text-warn-ink' };
  if (display === 'ok') return { icon: Cloud, tone: 'text-sub' };
  if (display === 'connected') return { icon: Cloud, tone: 'text-faint' };
  if (display === 'noaccount' || display === 'off') return { icon: CloudOff, tone: 'bg-panel text-faint' };
  return { icon: CloudOff, tone: 'text-faint' };
}

export function RailSyncButton() {
  const authed = useAccount((s) => s.authed);
  const syncEnabled = usePrefs((s) => s.syncEnabled);
  const offline = usePrefs((s) => s.offline);
  const [hover, setHover] = useState(false);
  const [box, setBox] = useState<DOMRect | null>(null);
  const status = useSyncStatus();
  const notHydrated = useUnhydratedStores();
  const now = useSyncClock();
  const { display, text } = syncDisplay(authed && syncEnabled, status, now, { authed, offline, notHydrated });
  const tip = syncTip(display, status, now);
  const { icon: Icon, tone, spin } = syncIcon(display);
  const foot = syncRailLabel(display, status.lastOkAt, now);

  const show = (el: HTMLElement) => {
    setBox(el.getBoundingClientRect());
    setHover(true);
  };
  const click = () => {
    if (['noaccount', 'off', 'pending', 'unsent'].includes(display)) {
      usePrefs.getState().setSettingsFocus('sync');
      usePrefs.getState().setView('settings');
      return;
    }
    const blocked = syncNowBlocked(display);
    if (blocked) pushToast({ text: blocked, icon: 'bell', ttl: 3000 });
    else pushToast({ text: syncNow() ? SYNC_TEXT.busy : SYNC_TEXT.blockedBusy, icon: 'check', ttl: 2500, key: 'sync-now' });
  };

  return (
    <div className="flex flex-col items-center">
      <button
        type="button"
        data-testid="rail-sync"
        data-sync-display={display}
        title={text}
        aria-label={text}
        onClick={click}
        onMouseEnter={(e) => show(e.currentTarget)}
        onMouseLeave={() => setHover(false)}
        onFocus={(e) => show(e.currentTarget)}
        onBlur={() => setHover(false)}
        className={'t-fast flex h-10 w-10 items-center justify-center rounded-xl hover:bg-raised ' + tone}
      >
        <Icon aria-hidden="true" size={19} className={spin ? 'animate-spin' : undefined} />
      </button>
      <div
        data-testid="rail-sync-foot"
        className={'h-3 text-[10px] leading-3 ' + (WARNING_DISPLAYS.has(display) ? 'text-warn-ink' : 'text-faint')}
      >
        {foot}
      </div>
      {hover && box && (
        <div
          role="tooltip"
          data-testid="rail-sync-tip"
          className="fixed z-[80] max-w-[236px] min-w-[168px] -translate-y-1/2 rounded-xl border border-line bg-bg px-3 py-2.5 shadow-pop"
          style={{ left: box.right + 8, top: box.top + box.height / 2 }}
        >
          <div className="text-[11px] text-faint">{tip.k}</div>
          <div className="text-[17px] font-semibold tabular-nums text-ink">{tip.v}</div>
          <p className="mt-1 text-[12px] leading-5 text-sub">{tip.d}</p>
          {tip.cta && (
            <div className="mt-1 text-[12px] text-accent-deep">{tip.cta.startsWith('点') ? tip.cta : tip.cta + ' →'}</div>
          )}
        </div>
      )}
    </div>
  );
}

/** The first two characters (code points) of the nickname, or "你". */
export function avatarText(nickname: string): string {
  const text = Array.from(nickname.trim()).slice(0, 2).join('');
  return text || '你';
}

export function RailAvatar() {
  const authed = useAccount((s) => s.authed);
  const nickname = usePrefs((s) => s.nickname);
  return (
    <div className="flex h-10 w-10 items-center justify-center">
      {authed ? (
        <span
          data-testid="avatar"
          className="flex h-[26px] w-[26px] items-center justify-center rounded-full bg-accent-soft text-[11px] font-medium text-accent-deep"
        >
          {avatarText(nickname)}
        </span>
      ) : (
        <button
          type="button"
          data-testid="avatar-noaccount"
          aria-label="去登录"
          title="去登录"
          onClick={() => useAccount.getState().openLogin()}
          className="h-[26px] w-[26px] rounded-full border border-dashed border-line-control"
        />
      )}
    </div>
  );
}

export function NavRail() {
  const view = usePrefs((s) => s.view);
  const setView = usePrefs((s) => s.setView);
  return (
    <nav data-testid="nav-rail" className="flex h-full w-14 shrink-0 flex-col items-center border-r border-line bg-panel py-3.5">
      <span title="Nolt" className="mb-3 flex">
        <Halo size={26} />
      </span>
      <div className="flex flex-col items-center gap-1.5">
        {RAIL_ITEMS.map((item) => (
          <RailButton key={item.key} item={item} current={view === item.key} onPick={() => setView(item.key)} />
        ))}
      </div>
      <div className="mt-auto flex flex-col items-center gap-1.5">
        <FocusBadge />
        <RouteIndicators />
        <RailSyncButton />
        <RailAvatar />
      </div>
    </nav>
  );
}
