// The sync engine of one account: it turns every change of the synced stores into per-field
// changes in an outbox, pushes them shortly after each change and every minute, pulls what other
// devices sent, merges it into the stores, and keeps snapshot, outbox and cursor in the repository
// so that nothing is lost across restarts. Everything outside it comes in through its ports, so
// tests run two engines side by side against one fake service.
import type { KvEntry, KvRepo } from '../storage/kvRepo';
import { serialWriter } from '../storage/serialWriter';
import {
  claim,
  countsByKind,
  decline,
  declinedItems,
  diff,
  emptyCounts,
  emptySnapshot,
  itemKey,
  localItemTotal,
  markChosen,
  mapReminderId,
  merge,
  mineOnly,
  ownershipOf,
  readOwnership,
  sanitiseSnapshot,
  toLocalId,
  toLocalIds,
  toWireIds,
  undecline,
  unownedItems,
  LIVE_LIST,
  SYNC_KINDS,
  listsOf,
  type ItemRef,
  type KindCounts,
  type SyncChange,
  type SyncOwnership,
  type SyncRecord,
  type SyncSnapshot,
  type SyncState,
} from './model';
import { checkPulled } from './pulled';

export const FLUSH_DELAY_MS = 800;
export const PERIODIC_MS = 60_000;
export const RETRY_MAX_MS = 60_000;
export const PUSH_BATCH = 200;
export const PUSH_ROUNDS = 50;
export const PULL_LIMIT = 500;
export const PULL_ROUNDS = 100;
export const SAVE_DELAY_MS = 500;
export const CLOCK_SLACK_MS = 30_000;

export type SyncPhase = 'off' | 'idle' | 'syncing' | 'error' | 'needs-choice';

export interface SyncStatus {
  phase: SyncPhase;
  lastOkAt: number | null;
  failingSince: number | null;
  lastError: string;
  pending: number;
  stuck: number;
  leftBehind: number;
  leftBehindBy: KindCounts;
  pushedTotal: number;
  localItems: number;
  localItemsMine: number;
  localItemsForeign: number;
  cloudSeq: number;
  choice?: KindCounts;
}

export function initialSyncStatus(): SyncStatus {
  return {
    phase: 'off', lastOkAt: null, failingSince: null, lastError: '', pending: 0, stuck: 0, leftBehind: 0,
    leftBehindBy: emptyCounts(), pushedTotal: 0, localItems: 0, localItemsMine: 0, localItemsForeign: 0, cloudSeq: 0,
  };
}

export interface SyncTransport {
  push(device: string, changes: SyncChange[]): Promise<{ now?: unknown }>;
  pull(since: number, limit: number): Promise<{ now?: unknown; items?: unknown }>;
  purge(): Promise<{ deleted?: unknown }>;
}

type AuthedJson = <T>(path: string, init?: RequestInit) => Promise<T>;

/** The sync service's three requests, through the account client (bearer token, one refresh on 401). */
export function httpTransport(authedJson: AuthedJson): SyncTransport {
  return {
    push: (device, changes) =>
      authedJson('/v1/sync/push', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ device, changes }),
      }),
    pull: (since, limit) => authedJson(`/v1/sync/pull?since=${Math.floor(since)}&limit=${Math.floor(limit)}`),
    purge: () => authedJson('/v1/sync/purge', { method: 'POST' }),
  };
}

const USER_KEY = /^[A-Za-z0-9_.:@-]{1,128}$/;

/**
 * The account's key on this computer: the `sub` of the access token's payload (unpadded Base64url,
 * then UTF-8). It becomes part of a storage key, so anything but a short plain name gives none.
 */
export function userKeyOf(token: string | null): string | null {
  const part = token?.split('.')[1];
  if (!part || !/^[A-Za-z0-9_-]+$/.test(part)) return null;
  try {
    const b64 = part.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (part.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const payload: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    const sub = (payload as { sub?: unknown } | null)?.sub;
    return typeof sub === 'string' && USER_KEY.test(sub) ? sub : null;
  } catch {
    return null;
  }
}

/** The index a refused push names: "changes.<i>." at the start of the message or after a ";". */
export function refusedIndex(message: string): number | null {
  const m = /(?:^|;)\s*changes\.(\d+)\./.exec(message);
  return m ? Number(m[1]) : null;
}

export interface SyncEngineDeps {
  transport: SyncTransport;
  repo: Pick<KvRepo, 'get' | 'setMany'>;
  userKey: string;
  deviceId: string;
  /** The union of the synced stores, local ids. */
  getState(): SyncState;
  /** Puts the state into every store at once and resolves when all of them have saved. */
  applyState(state: SyncState): Promise<void>;
  subscribe(listener: () => void): () => void;
  ready(): boolean;
  canRun(): boolean;
  onStatus(status: SyncStatus): void;
  now?: () => number;
  log?: (...args: unknown[]) => void;
}

interface Stuck {
  change: SyncChange;
  why: string;
}

export interface SyncEngine {
  start(): Promise<void>;
  stop(): Promise<void>;
  flush(): Promise<void>;
  choose(bring: boolean): Promise<void>;
  bringRest(): Promise<void>;
  peek(kind: string, wireId: string): Record<string, unknown> | null;
  unowned(): ItemRef[];
  status(): SyncStatus;
}

const isPlain = (v: unknown): v is Record<string, never> => v !== null && typeof v === 'object' && !Array.isArray(v);

function mergeChange(old: SyncChange | undefined, ch: SyncChange): SyncChange {
  if (!old) return ch;
  const out: SyncChange = {
    kind: ch.kind,
    itemId: ch.itemId,
    fields: { ...old.fields, ...ch.fields },
    fieldTs: { ...old.fieldTs, ...ch.fieldTs },
  };
  if ('deletedAt' in ch) out.deletedAt = ch.deletedAt;
  else if ('deletedAt' in old) out.deletedAt = old.deletedAt;
  return out;
}

export function createSyncEngine(deps: SyncEngineDeps): SyncEngine {
  const { transport, repo, userKey: user, deviceId: device } = deps;
  const clockNow = deps.now ?? Date.now;
  const log = deps.log ?? ((...args: unknown[]) => console.warn(...args));
  const stateKey = 'sync:' + user;

  let snap: SyncSnapshot = emptySnapshot();
  let outbox: Record<string, SyncChange> = {};
  let stuck: Record<string, Stuck> = {};
  let cursor = 0;
  let pushedTotal = 0;
  let lastOkAt: number | null = null;
  let hadStored = false;
  let own: SyncOwnership = readOwnership(null);
  let offset: number | null = null;

  let started = false;
  let applying = false;
  let status = initialSyncStatus();
  let failures = 0;
  let flushing: Promise<void> | null = null;
  let again = false;
  let unsubscribe: (() => void) | null = null;
  let interval: ReturnType<typeof setInterval> | null = null;
  let flushTimer: ReturnType<typeof setTimeout> | null = null;
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  // Records (as wire objects) whose fields the snapshot holds, and the wire copy of each local record.
  let seen = new WeakSet<object>();
  let wireCache = new WeakMap<object, SyncRecord>();

  const now = () => clockNow() + (offset ?? 0);

  const writer = serialWriter((entries: readonly KvEntry[]) => repo.setMany(entries), '同步');

  function saveNow(): Promise<void> {
    if (saveTimer !== null) clearTimeout(saveTimer);
    saveTimer = null;
    const record = { v: 1, snap, outbox, cursor, stuck, pushedTotal, ...(lastOkAt !== null ? { lastOkAt } : {}) };
    return writer.run([
      [stateKey, record],
      ['sync:ownership', own],
    ]);
  }

  function saveSoon() {
    if (saveTimer !== null) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      saveTimer = null;
      saveNow().catch(() => undefined);
    }, SAVE_DELAY_MS);
  }

  function takeNow(value: unknown) {
    if (typeof value !== 'number' || !Number.isFinite(value)) return;
    const off = value - clockNow();
    if (offset !== null && Math.abs(off - offset) <= CLOCK_SLACK_MS) return;
    offset = off;
    void writer.run([['sync:clock', off]]).catch(() => undefined);
  }

  function publish(extra: Partial<SyncStatus> = {}) {
    const next: SyncStatus = {
      ...status,
      ...extra,
      lastOkAt,
      pending: Object.keys(outbox).length,
      stuck: Object.keys(stuck).length,
      pushedTotal,
      cloudSeq: cursor,
    };
    if (deps.ready()) {
      const state = deps.getState();
      const total = localItemTotal(state);
      let mine = 0;
      for (const kind of SYNC_KINDS) {
        if (kind === 'reminder') continue;
        for (const [list] of listsOf(kind)) for (const r of state[list]) if (own.owner[itemKey(kind, r.id)] === user) mine += 1;
      }
      const declined = declinedItems(own, state, user);
      next.localItems = total;
      next.localItemsMine = mine;
      next.localItemsForeign = Math.max(0, total - mine);
      next.leftBehind = declined.length;
      next.leftBehindBy = countsByKind(declined).counts;
    }
    if (next.phase !== 'needs-choice') delete next.choice;
    status = next;
    deps.onStatus(status);
  }

  function gate(): boolean {
    if (hadStored || own.chosen.includes(user)) return true;
    const unowned = unownedItems(own, deps.getState(), user);
    const { counts, total } = countsByKind(unowned);
    if (unowned.length === 0 || total === 0) {
      claim(own, unowned, user);
      markChosen(own, user);
      saveSoon();
      return true;
    }
    if (status.phase !== 'needs-choice') publish({ phase: 'needs-choice', choice: counts });
    return false;
  }

  /** Reminders the snapshot knows as live but today's list no longer holds, while their record stays. */
  function addBackReminders(state: SyncState, mine: SyncState): SyncRecord[] {
    const present = new Set(mine.reminders.map((r) => toWireReminder(r.id)));
    const extra: SyncRecord[] = [];
    for (const [wireId, entry] of Object.entries(snap.reminder)) {
      if (entry.deletedAt !== null || present.has(wireId)) continue;
      const localId = mapReminderId(wireId, (id) => toLocalId(id, device));
      const first = localId.indexOf(':');
      const last = localId.lastIndexOf(':');
      if (first <= 0 || last === first) continue;
      const kind = localId.slice(0, first) === 'td' ? 'todo' : 'event';
      const refId = localId.slice(first + 1, last);
      if (ownershipOf(own, itemKey(kind, refId), user) !== 'mine') continue;
      if (!state[LIVE_LIST[kind]].some((r) => r.id === refId)) continue;
      extra.push({ id: localId, kind, refId, ...entry.fields });
    }
    return extra;
  }

  const toWireReminder = (id: string) => mapReminderId(id, (ref) => (ref.includes(':') ? ref : device + ':' + ref));

  function localChange(schedule: boolean): boolean {
    if (!started || applying || !deps.ready() || !gate()) return false;
    const state = deps.getState();
    const unowned = unownedItems(own, state, user);
    if (unowned.length) claim(own, unowned, user);
    const mine = mineOnly(own, state, user);
    const back = addBackReminders(state, mine);
    if (back.length) mine.reminders = [...mine.reminders, ...back];
    const wire = toWireIds(mine, device, wireCache);
    const { changes, next } = diff(snap, wire, now(), device, { seen });
    snap = next;
    for (const ch of changes) {
      const key = ch.kind + '/' + ch.itemId;
      outbox[key] = mergeChange(outbox[key], ch);
      delete stuck[key];
    }
    if (changes.length || unowned.length) {
      publish();
      saveSoon();
    }
    if (schedule && changes.length) {
      if (flushTimer !== null) clearTimeout(flushTimer);
      flushTimer = setTimeout(() => {
        flushTimer = null;
        void engine.flush();
      }, FLUSH_DELAY_MS);
    }
    return true;
  }

  async function push() {
    for (let round = 0; round < PUSH_ROUNDS; round++) {
      const keys = Object.keys(outbox).slice(0, PUSH_BATCH);
      if (keys.length === 0) return;
      const batch = keys.map((k) => outbox[k]);
      const snoozes = (ch: SyncChange) => ch.kind === 'reminder' && typeof ch.fields.snoozeUntil === 'number';
      if (offset === null && batch.some(snoozes)) {
        try {
          takeNow((await transport.pull(cursor, 1)).now);
        } catch {
          // Without the service time the snooze travels in local time; the push goes on.
        }
      }
      const sent = batch.map((ch) =>
        snoozes(ch) ? { ...ch, fields: { ...ch.fields, snoozeUntil: (ch.fields.snoozeUntil as number) + (offset ?? 0) } } : ch,
      );
      let reply: { now?: unknown };
      try {
        reply = await transport.push(device, sent);
      } catch (err) {
        const e = err as { status?: number; message?: string };
        const index = e?.status === 400 ? refusedIndex(String(e.message ?? '')) : null;
        if (index !== null && index < keys.length) {
          stuck[keys[index]] = { change: batch[index], why: e.message || 'BAD_REQUEST' };
          if (outbox[keys[index]] === batch[index]) delete outbox[keys[index]];
          publish();
          await saveNow();
          continue;
        }
        throw err;
      }
      takeNow(reply?.now);
      pushedTotal += batch.length;
      keys.forEach((k, i) => {
        if (outbox[k] === batch[i]) delete outbox[k];
      });
      publish();
      await saveNow();
    }
  }

  async function pull() {
    for (let round = 0; round < PULL_ROUNDS; round++) {
      const reply = await transport.pull(cursor, PULL_LIMIT);
      takeNow(reply?.now);
      // A reply without its list (a body cut short reads as empty) is a failure, not an empty page.
      if (!Array.isArray(reply?.items)) throw new Error('同步服务的回复不完整');
      const items = reply.items as unknown[];
      if (items.length === 0) return;
      const kept: SyncChange[] = [];
      for (const raw of items) {
        const checked = checkPulled(raw);
        if (!checked.ok) {
          log('[sync] ', checked.kind, checked.id, checked.why);
          continue;
        }
        const ch = checked.change;
        if (ch.kind !== 'reminder') {
          const o = ownershipOf(own, itemKey(ch.kind, toLocalId(ch.itemId, device)), user);
          if (o !== 'mine' && o !== 'unowned') continue;
        } else if (typeof ch.fields.snoozeUntil === 'number') {
          ch.fields.snoozeUntil -= offset ?? 0;
        }
        kept.push(ch);
      }
      const last = items[items.length - 1] as { seq?: unknown };
      const lastSeq = typeof last?.seq === 'number' && Number.isFinite(last.seq) ? last.seq : cursor;
      // The stores as they are now, after the reply: a change made while waiting is not lost.
      const merged = merge(toWireIds(deps.getState(), device, wireCache), snap, kept);
      const pulledItems: ItemRef[] = [];
      for (const ch of kept) {
        if (ch.kind === 'reminder') continue;
        const id = toLocalId(ch.itemId, device);
        if (ownershipOf(own, itemKey(ch.kind, id), user) === 'unowned') pulledItems.push({ kind: ch.kind as ItemRef['kind'], id });
      }
      // The stores now hold the merged records in memory, so the snapshot in memory follows them
      // (else the next diff would send them back as this device's changes). Cursor and snapshot
      // reach the disk only once every store has saved: a stored snapshot ahead of the stored
      // records would delete those records everywhere at the next start.
      snap = merged.snapshot;
      seen = new WeakSet();
      if (merged.applied > 0) {
        applying = true;
        try {
          await deps.applyState(toLocalIds(merged.state, device));
        } finally {
          applying = false;
        }
      }
      claim(own, pulledItems, user);
      cursor = Math.max(cursor, lastSeq);
      if (merged.applied > 0) localChange(false);
      publish();
      await saveNow();
      if (items.length < PULL_LIMIT) return;
    }
  }

  async function runFlush() {
    if (!started || !deps.ready() || !gate()) return;
    if (!deps.canRun() || !localChange(false)) {
      publish({ phase: 'idle' });
      return;
    }
    publish({ phase: 'syncing' });
    try {
      await push();
      await pull();
      failures = 0;
      lastOkAt = now();
      publish({ phase: 'idle', failingSince: null, lastError: '' });
      await saveNow().catch(() => undefined);
    } catch (err) {
      failures += 1;
      publish({
        phase: 'error',
        failingSince: status.failingSince ?? now(),
        lastError: err instanceof Error ? err.message : String(err),
      });
      if (retryTimer !== null) clearTimeout(retryTimer);
      if (started) {
        retryTimer = setTimeout(() => {
          retryTimer = null;
          void engine.flush();
        }, Math.min(RETRY_MAX_MS, 1000 * 2 ** (failures - 1)));
      }
    }
  }

  const engine: SyncEngine = {
    async start() {
      const [stored, ownership, clock] = await Promise.all([repo.get(stateKey), repo.get('sync:ownership'), repo.get('sync:clock')]);
      if (isPlain(stored) && (stored as { v?: unknown }).v === 1) {
        const s = stored as Record<string, unknown>;
        snap = sanitiseSnapshot(s.snap);
        outbox = isPlain(s.outbox) ? { ...(s.outbox as Record<string, SyncChange>) } : {};
        stuck = isPlain(s.stuck) ? { ...(s.stuck as Record<string, Stuck>) } : {};
        cursor = typeof s.cursor === 'number' && Number.isFinite(s.cursor) ? s.cursor : 0;
        pushedTotal = typeof s.pushedTotal === 'number' ? s.pushedTotal : 0;
        lastOkAt = typeof s.lastOkAt === 'number' ? s.lastOkAt : null;
        hadStored = true;
      }
      own = readOwnership(ownership);
      offset = typeof clock === 'number' && Number.isFinite(clock) ? clock : null;
      started = true;
      unsubscribe = deps.subscribe(() => void localChange(true));
      interval = setInterval(() => void engine.flush(), PERIODIC_MS);
      publish({ phase: 'idle' });
      void engine.flush();
    },

    async stop() {
      started = false;
      unsubscribe?.();
      unsubscribe = null;
      for (const t of [flushTimer, saveTimer, retryTimer]) if (t !== null) clearTimeout(t);
      flushTimer = saveTimer = retryTimer = null;
      if (interval !== null) clearInterval(interval);
      interval = null;
      if (hadStored || Object.keys(outbox).length || lastOkAt !== null) await saveNow().catch(() => undefined);
      await writer.settled();
      status = { ...initialSyncStatus() };
      deps.onStatus(status);
    },

    flush() {
      if (flushing) {
        again = true;
        return flushing;
      }
      flushing = (async () => {
        try {
          await runFlush();
        } finally {
          flushing = null;
        }
        if (again && started) {
          again = false;
          await engine.flush();
        }
      })();
      return flushing;
    },

    async choose(bring) {
      if (status.phase !== 'needs-choice') return;
      const items = unownedItems(own, deps.getState(), user);
      if (bring) claim(own, items, user);
      else decline(own, items, user);
      markChosen(own, user);
      await saveNow().catch(() => undefined);
      publish({ phase: 'idle' });
      await engine.flush();
    },

    async bringRest() {
      if (status.phase === 'needs-choice') return;
      const items = declinedItems(own, deps.getState(), user);
      undecline(own, items, user);
      claim(own, items, user);
      publish();
      await engine.flush();
    },

    peek(kind, wireId) {
      const entry = (snap as Record<string, Record<string, { fields: Record<string, unknown>; deletedAt: number | null }>>)[kind]?.[wireId];
      return entry && entry.deletedAt === null ? { ...entry.fields } : null;
    },

    unowned: () => (deps.ready() ? unownedItems(own, deps.getState(), user) : []),
    status: () => status,
  };
  return engine;
}
