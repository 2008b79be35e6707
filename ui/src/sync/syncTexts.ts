// What the rail's sync button says. Sync itself is not part of this build yet, so only the two
// states it can be in without it exist here: not logged in, and switched off.

export type SyncDisplay = 'noaccount' | 'off';

export interface SyncStatus {
  lastOkAt?: number | null;
}

export interface SyncTip {
  k: string;
  v: string;
  d: string;
  cta?: string;
}

export const SYNC_TEXT = {
  off: '多设备同步:还没开。开了之后,日程、待办、记忆会在你登录的设备之间保持一致。',
  noaccount: '多设备同步:登录之后才能开',
} as const;

const TIPS: Record<SyncDisplay, SyncTip> = {
  noaccount: {
    k: '多设备同步',
    v: '还没登录',
    d: '登录之后才能开同步。这台机器上的日程、待办、记忆一样不少。',
    cta: '去登录',
  },
  off: {
    k: '多设备同步',
    v: '还没开',
    d: '开了之后,日程、待办、记忆会在你登录的设备之间保持一致。传输与存储都加密,密钥由我们保管。',
    cta: '去打开',
  },
};

/** Without the sync engine, a logged-in user with sync switched on is still not syncing: off. */
export function syncDisplay(
  _on: boolean,
  _status: SyncStatus,
  _now: number,
  options: { authed: boolean; offline: boolean; notHydrated: readonly string[] },
): { display: SyncDisplay; text: string } {
  if (!options.authed) return { display: 'noaccount', text: SYNC_TEXT.noaccount };
  return { display: 'off', text: SYNC_TEXT.off };
}

export function syncTip(display: string, _status: SyncStatus, _now?: number): SyncTip {
  const tip = TIPS[display as SyncDisplay];
  if (!tip) throw new Error('syncTip:没接住的同步态 ' + display);
  return tip;
}

/** The word under the rail's button: none for these two states. */
export function syncRailLabel(_display: string, _lastOkAt?: number | null, _now?: number): string {
  return '';
}

/** Neither state blocks a manual sync: the button sends the user to the settings instead. */
export function syncNowBlocked(display: string): string | null {
  if (!(display in TIPS)) throw new Error('syncNowBlocked:没接住的同步态 ' + display);
  return null;
}
