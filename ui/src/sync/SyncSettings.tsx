// The "多设备同步" card of the account page: the switch, the ownership question, the status line
// with a manual sync, taking along what was left behind, and deleting the cloud copy.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import dayjs from 'dayjs';

import { useAccount } from '../account/useAccount';
import { Card, Toggle } from '../kit';
import { layoutMode } from '../platform/env';
import { usePrefs } from '../prefs';
import { pushToast, useToasts } from '../undo/toasts';
import { useSyncClock } from './syncClock';
import { SYNC_TEXT, syncDisplay, syncNowBlocked, syncStatusLine } from './syncTexts';
import { bringRestToAccount, chooseOwnership, deleteCloudCopy, discardUnowned, syncNow, useSyncStatus, useUnhydratedStores } from './wiring';

const PANEL_TOAST_KEY = 'sync-settings';

/** The panel's toasts share one key: each replaces the one before. */
function panelToast(text: string) {
  useToasts.getState().dismissKey(PANEL_TOAST_KEY);
  pushToast({ text, icon: 'check', ttl: 2500, key: PANEL_TOAST_KEY });
}

function Row({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} className="flex flex-col gap-2 border-t border-line px-4 py-3 first:border-t-0">
      {children}
    </div>
  );
}

const button = 'rounded-md border border-line px-3 py-1 text-[13px] text-ink hover:bg-panel disabled:opacity-50';
const primary = 'rounded-md bg-accent px-3 py-1 text-[13px] text-white hover:opacity-90';

export function SyncSettings({ authed }: { authed: boolean }) {
  const syncEnabled = usePrefs((s) => s.syncEnabled);
  const offline = usePrefs((s) => s.offline);
  const privacyMode = usePrefs((s) => s.privacyMode);
  const settingsFocus = usePrefs((s) => s.settingsFocus);
  const status = useSyncStatus();
  const notHydrated = useUnhydratedStores();
  const [armed, setArmed] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [ring, setRing] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const on = authed && syncEnabled;
  const now = useSyncClock();

  useEffect(() => {
    if (settingsFocus !== 'sync') return;
    ref.current?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    setRing(true);
    const timer = setTimeout(() => {
      setRing(false);
      usePrefs.getState().setSettingsFocus(null);
    }, 2000);
    return () => clearTimeout(timer);
  }, [settingsFocus]);

  const flip = (next: boolean) => {
    if (layoutMode() === 'mobile' && privacyMode && !syncEnabled) {
      pushToast({ text: '隐私模式开着,云同步保持关闭;要恢复请先关掉隐私模式', icon: 'bell', ttl: 6000 });
      return;
    }
    void usePrefs.getState().setPrefs({ syncEnabled: next });
  };

  const pressSyncNow = () => {
    const { display } = syncDisplay(on, status, Date.now(), { authed, offline, notHydrated });
    const blocked = syncNowBlocked(display);
    if (blocked) panelToast(blocked);
    else panelToast(syncNow() ? SYNC_TEXT.busy : SYNC_TEXT.blockedBusy);
  };

  const pressDelete = async () => {
    if (!armed) {
      setArmed(true);
      return;
    }
    setDeleting(true);
    try {
      const n = await deleteCloudCopy();
      pushToast({ text: SYNC_TEXT.deleted(n), icon: 'check' });
    } catch {
      pushToast({ text: SYNC_TEXT.deleteFailed, icon: 'bell' });
    } finally {
      setDeleting(false);
      setArmed(false);
    }
  };

  const choosing = on && status.phase === 'needs-choice' && status.choice;
  return (
    <div ref={ref} data-sync-focus={ring ? '1' : undefined} className={ring ? 'rounded-xl ring-2 ring-accent' : undefined}>
      <Card data-testid="sync-settings" className="overflow-hidden rounded-xl border border-line bg-card">
        <Row>
          <div className="flex items-center justify-between gap-3">
            <div className="min-w-0">
              <div className="text-[14px] font-semibold text-ink">{SYNC_TEXT.switchTitle}</div>
              <div className="mt-1 text-[12px] leading-relaxed text-sub">{authed ? SYNC_TEXT.switchDesc : SYNC_TEXT.needLogin}</div>
            </div>
            {authed ? (
              <Toggle on={syncEnabled} onChange={flip} aria-label={SYNC_TEXT.switchTitle} />
            ) : (
              <button type="button" data-testid="sync-go-login" className={primary} onClick={() => useAccount.getState().openLogin()}>
                去登录
              </button>
            )}
          </div>
        </Row>
        {choosing && (
          <Row testId="sync-choice">
            <div className="text-[13px] text-ink">{SYNC_TEXT.question(status.choice!)}</div>
            <div className="flex gap-2">
              <button type="button" data-testid="sync-bring" className={primary} onClick={() => void chooseOwnership(true)}>
                {SYNC_TEXT.bring}
              </button>
              <button type="button" data-testid="sync-leave" className={button} onClick={() => void chooseOwnership(false)}>
                {SYNC_TEXT.leave}
              </button>
              <button type="button" data-testid="sync-discard" className={button} onClick={() => void discardUnowned()}>
                {SYNC_TEXT.discard}
              </button>
            </div>
            <div className="text-[12px] text-faint">{SYNC_TEXT.leaveNote}</div>
            <div className="text-[12px] text-faint">{SYNC_TEXT.discardNote}</div>
          </Row>
        )}
        {on && status.phase !== 'needs-choice' && (
          <Row>
            <div className="flex items-center justify-between gap-3">
              <div data-testid="sync-status" className="text-[13px] text-sub">
                {syncStatusLine(status, (ms) => dayjs(ms).format('HH:mm'), now, { enabled: syncEnabled, authed, offline, notHydrated })}
              </div>
              <button type="button" data-testid="sync-now" className={button} onClick={pressSyncNow}>
                {SYNC_TEXT.actSyncNow}
              </button>
            </div>
          </Row>
        )}
        {on && status.setAside > 0 && (
          <Row testId="sync-set-aside">
            <div className="text-[12px] text-warn-ink">{SYNC_TEXT.setAside(status.setAside)}</div>
          </Row>
        )}
        {on && status.phase !== 'needs-choice' && status.leftBehind > 0 && (
          <Row testId="sync-bring-rest">
            <div className="flex items-center justify-between gap-3">
              <div className="min-w-0">
                <div className="text-[13px] text-ink">{SYNC_TEXT.bringRest(status.leftBehindBy)}</div>
                <div className="mt-1 text-[12px] text-faint">{SYNC_TEXT.bringRestDesc}</div>
              </div>
              <button type="button" className={button} onClick={() => void bringRestToAccount()}>
                {SYNC_TEXT.bringRestBtn}
              </button>
            </div>
          </Row>
        )}
        {authed && !syncEnabled && (
          <Row>
            <div className="flex items-center justify-between gap-3">
              <div className="min-w-0">
                <div className="text-[13px] text-ink">{SYNC_TEXT.deleteCloud}</div>
                <div className="mt-1 text-[12px] text-faint">{SYNC_TEXT.deleteCloudDesc}</div>
              </div>
              <button type="button" data-testid="sync-delete-cloud" className={armed ? primary : button} disabled={deleting} onClick={() => void pressDelete()}>
                {armed ? SYNC_TEXT.deleteConfirm : SYNC_TEXT.deleteCloud}
              </button>
            </div>
          </Row>
        )}
      </Card>
    </div>
  );
}
