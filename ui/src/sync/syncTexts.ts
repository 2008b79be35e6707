// What sync tells the user: one display state out of the engine's status, the word under the
// rail's sync button, its tooltip, the settings' status line, and why a manual sync cannot run.
import { emptyCounts, SYNC_COUNT_KINDS, type KindCounts } from './model';

export const SYNC_DISPLAYS = ['noaccount', 'off', 'pending', 'offline', 'hydrating', 'error', 'busy', 'unsent', 'foreign', 'connected', 'stale', 'ok', 'notyet'] as const;
export type SyncDisplay = (typeof SYNC_DISPLAYS)[number];

/** The parts of the engine's status the texts read; absent fields count as the initial ones. */
export interface SyncStatusView {
  phase?: string;
  lastOkAt?: number | null;
  failingSince?: number | null;
  pushedTotal?: number;
  cloudSeq?: number;
  localItemsMine?: number;
  localItemsForeign?: number;
}

export interface SyncTip {
  k: string;
  v: string;
  d: string;
  cta?: string;
}

/** The label of the account page in the settings list. */
export const ACCOUNT_PAGE_LABEL = '账号';

const UNITS: Record<keyof KindCounts | 'reminder', [string, string]> = {
  event: ['条', '日程'],
  todo: ['条', '待办'],
  slot: ['段', '时间槽'],
  memory: ['条', '记忆'],
  goal: ['个', '目标'],
  habit: ['个', '习惯'],
  focus: ['条', '专注记录'],
  reminder: ['条', '提醒'],
};

export function countText(counts: Partial<KindCounts>): string {
  const parts = SYNC_COUNT_KINDS.filter((k) => (counts[k] ?? 0) > 0).map((k) => `${counts[k]} ${UNITS[k][0]}${UNITS[k][1]}`);
  return parts.length ? parts.join(' / ') : '0 项';
}

export function relativeTime(then: number, now: number): string {
  const minutes = Math.max(0, Math.floor((now - then) / 60_000));
  if (minutes < 1) return '刚刚';
  if (minutes < 60) return `${minutes} 分钟前`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} 小时前`;
  return `${Math.floor(hours / 24)} 天前`;
}

export const SYNC_TEXT = {
  off: '多设备同步:还没开。开了之后,日程、待办、记忆会在你登录的设备之间保持一致。',
  busy: '正在同步…',
  okJustNow: '已同步 · 刚刚',
  okMinutesAgo: (n: number) => `已同步 · ${n} 分钟前`,
  error: '同步没成功,稍后自动重试。你的东西在本机是完整的。',
  notYet: '多设备同步:已开,还没同步成功过。',
  noaccount: '多设备同步:登录之后才能开',
  offline: '多设备同步:等联网 —— 改动都留在本机',
  connectedBothEmpty: '已连上 · 两边都还没有内容',
  connectedNotUploaded: '⚠ 这台电脑上的内容还没有上传',
  connectedNotUploadedHow: '点这里去设置里把它们带上去。',
  foreignOnly: '这台电脑上的内容属于另一个账号,不会同步到这里。',
  pending: `多设备同步:还差你一句话 —— 去「设置 → ${ACCOUNT_PAGE_LABEL}」。`,
  hydrating: '正在读本机数据…',
  stale: (time: string) => `上次同步 ${time}`,
  actSyncNow: '立即同步',
  blockedBusy: '已经在同步了 —— 这一下等它跑完',
  blockedOffline: '现在同步不了:还没联网。改动都留在本机,联网后自动接着传。',
  blockedHydrating: '现在同步不了:本机数据还没读完。读完它自己会同步。',
  blockedNothing: '现在没有要传的东西 —— 两边都是空的。',
  switchTitle: '多设备同步',
  switchDesc:
    '开着时,日程、待办、记忆会保存到我们的服务器,并在你登录的其他设备上出现;称呼与偏好、对话记录不同步,附件只留在这台电脑上、不同步。服务器上那份我们能读到 —— 传输与存储都加密,但密钥由我们保管。',
  needLogin: '登录之后才能开。',
  question: (counts: Partial<KindCounts>) => `这台电脑上已有 ${countText(counts)},要带到这个账号吗?`,
  bring: '带',
  leave: '不带',
  leaveNote: '不带:这些留在本机、不进同步;之后新建的会同步。以后想带,可以在这里再带一次。',
  discard: '删除这些',
  discardNote: '删除这些:只从这台电脑上删掉;几秒内可撤销,撤销回来的会归这个账号。',
  discarded: (counts: Partial<KindCounts>) => `已删除 ${countText(counts)}`,
  bringRest: (counts: Partial<KindCounts>) => `把本机剩下的也带上:${countText(counts)}`,
  bringRestDesc: '上次选了不带的那些;带上之后就和别的一样同步。',
  bringRestBtn: '带上',
  deleteCloud: '删除云端副本',
  deleteCloudDesc: '只删服务器上那份,本机不动。要先关掉同步。',
  deleteConfirm: '确认删除',
  deleted: (n: number) => (n > 0 ? `云端副本已删除(${n} 条)` : '云端本来就没有副本,没有可删的。'),
  deleteFailed: '没删成,稍后再试',
  lastOk: (time: string) => `上次同步 ${time}`,
  setAside: (n: number) => `云端有 ${n} 条记录内容不全或格式不对,已经放在一边,没有存进这台电脑。`,
  trouble: (time?: string) => (time ? `上次同步 ${time},现在连不上` : '还没同步成功过,现在连不上'),
} as const;

export const SYNC_STATE_NOTE = {
  hydrating: { text: SYNC_TEXT.hydrating },
  stale: { text: SYNC_TEXT.stale, action: SYNC_TEXT.actSyncNow },
} as const;

export interface SyncDisplayOptions {
  authed: boolean;
  offline: boolean;
  /** The synced stores not read yet (`useUnhydratedStores`). */
  notHydrated: readonly string[];
}

/** One display state: the first rule that holds, in order of precedence. */
export function syncDisplay(on: boolean, status: SyncStatusView, now: number, options: SyncDisplayOptions): { display: SyncDisplay; text: string } {
  if (!options.authed) return { display: 'noaccount', text: SYNC_TEXT.noaccount };
  if (!on) return { display: 'off', text: SYNC_TEXT.off };
  if (status.phase === 'needs-choice') return { display: 'pending', text: SYNC_TEXT.pending };
  if (options.offline) return { display: 'offline', text: SYNC_TEXT.offline };
  if (options.notHydrated.length > 0) return { display: 'hydrating', text: SYNC_TEXT.hydrating };
  if (status.failingSince != null && now - status.failingSince >= 120_000) return { display: 'error', text: SYNC_TEXT.error };
  if (status.phase === 'syncing') return { display: 'busy', text: SYNC_TEXT.busy };
  const lastOkAt = status.lastOkAt ?? null;
  if (lastOkAt !== null && !(status.pushedTotal ?? 0) && !(status.cloudSeq ?? 0)) {
    if ((status.localItemsMine ?? 0) > 0)
      return { display: 'unsent', text: `${SYNC_TEXT.connectedNotUploaded} —— ${SYNC_TEXT.connectedNotUploadedHow}` };
    if ((status.localItemsForeign ?? 0) > 0) return { display: 'foreign', text: SYNC_TEXT.foreignOnly };
    return { display: 'connected', text: SYNC_TEXT.connectedBothEmpty };
  }
  if (lastOkAt !== null) {
    if (now - lastOkAt >= 3_600_000) return { display: 'stale', text: SYNC_TEXT.stale(relativeTime(lastOkAt, now)) };
    const minutes = Math.floor((now - lastOkAt) / 60_000);
    return { display: 'ok', text: minutes < 1 ? SYNC_TEXT.okJustNow : SYNC_TEXT.okMinutesAgo(minutes) };
  }
  return { display: 'notyet', text: SYNC_TEXT.notYet };
}

const RAIL_WORDS: Partial<Record<SyncDisplay, string>> = {
  busy: '同步中',
  error: '没成功',
  offline: '等联网',
  notyet: '还没同步',
  unsent: '没上传',
  pending: '差一句',
  hydrating: '读本机',
  stale: '太久了',
};

/** The word under the rail's sync button. */
export function syncRailLabel(display: string, lastOkAt: number | null | undefined, now: number): string {
  if (display === 'ok') return lastOkAt != null ? relativeTime(lastOkAt, now) : '';
  return RAIL_WORDS[display as SyncDisplay] ?? '';
}

const K = '多设备同步';
const SYNC_NOW_CTA = '点这枚图标立刻同步';

export function syncTip(display: string, status: SyncStatusView, now = Date.now()): SyncTip {
  const lastOkAt = status.lastOkAt ?? null;
  switch (display) {
    case 'noaccount':
      return { k: K, v: '还没登录', d: '登录之后才能开同步。这台机器上的日程、待办、记忆一样不少。', cta: '去登录' };
    case 'off':
      return { k: K, v: '还没开', d: '开了之后,日程、待办、记忆会在你登录的设备之间保持一致。传输与存储都加密,密钥由我们保管。', cta: '去打开' };
    case 'pending':
      return { k: K, v: '还差你一句话', d: '这台电脑上已有的内容,要不要带到这个账号 —— 去设置里答一句。', cta: '去回答' };
    case 'notyet':
      return { k: K, v: '还没同步成功过', d: '已经开了,第一次同步还没成。', cta: SYNC_NOW_CTA };
    case 'busy':
      return { k: K, v: '正在同步…', d: '这一下在上传本机的改动。' };
    case 'offline':
      return { k: K, v: '等联网', d: '改动都留在本机,联网后自动接着传。日程和提醒不受影响。' };
    case 'error':
      return { k: K, v: '上次没成功', d: '稍后会自动重试。你的东西在本机是完整的。', cta: '点这枚图标重试' };
    case 'connected':
      return { k: K, v: '两边都还没有内容', d: '已经连上了。这台电脑上还没有东西,云端也是空的 —— 新建之后会自动传上去。' };
    case 'unsent':
      return { k: K, v: '还没上传', d: '这台电脑上的内容一条都没有传上去,云端是空的。去设置里把它们带上去。', cta: '去带上去' };
    case 'foreign':
      return { k: K, v: '这台电脑上的是别的账号的', d: '它们属于另一个账号,不会同步到这里。你在这个账号下新建的会正常同步。' };
    case 'hydrating':
      return { k: K, v: SYNC_TEXT.hydrating, d: '读完它自己会同步,不用等在这儿。' };
    case 'stale':
      return { k: K, v: SYNC_TEXT.stale(lastOkAt !== null ? relativeTime(lastOkAt, now) : ''), d: '别的设备上看到的,还是那时候的。', cta: SYNC_NOW_CTA };
    case 'ok':
      return { k: K, v: '已同步 · ' + (lastOkAt !== null ? relativeTime(lastOkAt, now) : '刚刚'), d: '传输与存储都加密,密钥由我们保管。', cta: SYNC_NOW_CTA };
    default:
      throw new Error('syncTip:没接住的同步态 ' + display);
  }
}

/** The settings' status line; `formatTime` formats lastOkAt (the panel shows "HH:mm"). */
export function syncStatusLine(
  status: SyncStatusView & { phase?: string },
  formatTime: (ms: number) => string,
  now: number,
  options: SyncDisplayOptions & { enabled: boolean },
): string {
  const { display } = syncDisplay(options.authed && options.enabled, status, now, options);
  const time = status.lastOkAt != null ? formatTime(status.lastOkAt) : undefined;
  switch (display) {
    case 'error':
      return SYNC_TEXT.trouble(time);
    case 'busy':
      return SYNC_TEXT.busy;
    case 'unsent':
      return SYNC_TEXT.connectedNotUploaded;
    case 'foreign':
      return SYNC_TEXT.foreignOnly;
    case 'connected':
      return SYNC_TEXT.connectedBothEmpty;
    case 'ok':
      return time ? SYNC_TEXT.lastOk(time) : SYNC_TEXT.okJustNow;
    case 'notyet':
      return SYNC_TEXT.notYet;
    case 'offline':
    case 'hydrating':
    case 'stale':
    case 'noaccount':
    case 'off':
    case 'pending':
      return syncTip(display, status, now).v;
    default:
      throw new Error('syncStatusLine:没接住的同步态 ' + display);
  }
}

export function syncNowBlocked(display: string): string | null {
  switch (display) {
    case 'busy':
      return SYNC_TEXT.blockedBusy;
    case 'offline':
      return SYNC_TEXT.blockedOffline;
    case 'hydrating':
      return SYNC_TEXT.blockedHydrating;
    case 'connected':
      return SYNC_TEXT.blockedNothing;
    case 'foreign':
      return SYNC_TEXT.foreignOnly;
    default:
      if (!(SYNC_DISPLAYS as readonly string[]).includes(display)) throw new Error('syncNowBlocked:没接住的同步态 ' + display);
      return null;
  }
}

export { emptyCounts };
