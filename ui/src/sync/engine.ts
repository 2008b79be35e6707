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
  type SetAside,
  type FieldStamp,
  type SyncKind,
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
/** A request the service has not answered in this time is given up (and the flush fails). */
export const REQUEST_TIMEOUT_MS = 30_000;
/** Service times outside this range are not believed: the device keeps its own clock. */
export const SERVICE_TIME_MIN = Date.UTC(2020, 0, 1);
export const SERVICE_TIME_MAX = Date.UTC(2200, 0, 1);
export const TIMEOUT_TEXT = '同步服务没有回应';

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
  /** Pulled changes that were refused or would have made an incomplete record, never stored. */
  setAside: number;
  choice?: KindCounts;
}

export function initialSyncStatus(): SyncStatus {
  return {
    phase: 'off', lastOkAt: null, failingSince: null, lastError: '', pending: 0, stuck: 0, leftBehind: 0,
    leftBehindBy: emptyCounts(), pushedTotal: 0, localItems: 0, localItemsMine: 0, localItemsForeign: 0, cloudSeq: 0,
    setAside: 0,
  };
}

/** The sync service's requests; each may be given up through its signal. */
export interface SyncTransport {
  push(device: string, changes: SyncChange[], signal?: AbortSignal): Promise<{ now?: unknown }>;
  pull(since: number, limit: number, signal?: AbortSignal): Promise<{ now?: unknown; items?: unknown }>;
  purge(signal?: AbortSignal): Promise<{ deleted?: unknown }>;
}

type AuthedJson = <T>(path: string, init?: RequestInit) => Promise<T>;

/** The sync service's three requests, through the account client (bearer token, one refresh on 401). */
export function httpTransport(authedJson: AuthedJson): SyncTransport {
  return {
    push: (device, changes, signal) =>
      authedJson('/v1/sync/push', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ device, changes }),
        signal,
      }),
    pull: (since, limit, signal) => authedJson(`/v1/sync/pull?since=${Math.floor(since)}&limit=${Math.floor(limit)}`, { signal }),
    purge: (signal) => authedJson('/v1/sync/purge', { method: 'POST', signal }),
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

/** The engine was stopped while this work waited: it ends without touching anything. */
class Stopped extends Error {
  constructor() {
    super('stopped');
  }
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

function mergeChange<C extends SyncChange | undefined>(old: SyncChange | undefined, ch: C): C | SyncChange {
  if (!old) return ch;
  if (!ch) return old;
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
  let setAside: Record<string, SetAside> = {};
  // The stores hold pulled records in memory that they failed to save. The snapshot in memory
  // already holds them, so an edit the user makes meanwhile is diffed (and stamped later) as usual;
  // the repository gets `savedSnap`, the snapshot the saved stores match, until the stores save.
  let unsaved = false;
  let savedSnap: SyncSnapshot | null = null;
  // Bumped by start and stop: work that began under another generation stops at its next await.
  let generation = 0;
  let abort = new AbortController();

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
  const alive = (gen: number) => {
    if (gen !== generation || !started) throw new Stopped();
  };

  /**
   * One request to the service, given up after the timeout or when the engine stops; on return
   * the engine is still the one that sent it, else the caller stops.
   */
  async function request<T>(gen: number, send: (signal: AbortSignal) => Promise<T>): Promise<T> {
    alive(gen);
    const ctl = new AbortController();
    const stopping = abort.signal;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let onStop: (() => void) | null = null;
    try {
      return await new Promise<T>((resolve, reject) => {
        onStop = () => {
          ctl.abort();
          reject(new Stopped());
        };
        stopping.addEventListener('abort', onStop, { once: true });
        timer = setTimeout(() => {
          ctl.abort();
          reject(new Error(TIMEOUT_TEXT));
        }, REQUEST_TIMEOUT_MS);
        send(ctl.signal).then(resolve, reject);
      });
    } finally {
      if (timer !== null) clearTimeout(timer);
      if (onStop) stopping.removeEventListener('abort', onStop);
      alive(gen);
    }
  }

  const writer = serialWriter((entries: readonly KvEntry[]) => repo.setMany(entries), '同步');

  /** Writes the state; a stopped engine writes nothing, except the one save of `stop` itself. */
  function saveNow(stopping = false): Promise<void> {
    if (saveTimer !== null) clearTimeout(saveTimer);
    saveTimer = null;
    if (!started && !stopping) return Promise.resolve();
    const record = {
      v: 1, snap: savedSnap ?? snap, outbox, cursor, stuck, pushedTotal,
      ...(lastOkAt !== null ? { lastOkAt } : {}),
      ...(Object.keys(setAside).length ? { setAside } : {}),
    };
    return writer.run([
      [stateKey, record],
      ['sync:ownership', own],
      // With the stamps that were moved to it: the two never disagree on the disk.
      ...(offset !== null ? [['sync:clock', offset] as KvEntry] : []),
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
    if (!started || typeof value !== 'number' || !Number.isFinite(value)) return;
    if (value < SERVICE_TIME_MIN || value > SERVICE_TIME_MAX) return;
    const off = value - clockNow();
    if (offset !== null && Math.abs(off - offset) <= CLOCK_SLACK_MS) return;
    offset = off;
    void writer.run([['sync:clock', off]]).catch(() => undefined);
  }

  function publish(extra: Partial<SyncStatus> = {}) {
    if (!started) return;
    const next: SyncStatus = {
      ...status,
      ...extra,
      lastOkAt,
      pending: Object.keys(outbox).length,
      stuck: Object.keys(stuck).length,
      pushedTotal,
      cloudSeq: cursor,
      setAside: Object.keys(setAside).length,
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
      // A refused change goes out again under the new one, so that the record travels whole.
      outbox[key] = mergeChange(mergeChange(stuck[key]?.change, outbox[key]), ch) as SyncChange;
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

  async function push(gen: number) {
    for (let round = 0; round < PUSH_ROUNDS; round++) {
      const keys = Object.keys(outbox).slice(0, PUSH_BATCH);
      if (keys.length === 0) return;
      const batch = keys.map((k) => outbox[k]);
      const snoozes = (ch: SyncChange) => ch.kind === 'reminder' && typeof ch.fields.snoozeUntil === 'number';
      if (offset === null && batch.some(snoozes)) {
        try {
          takeNow((await request(gen, (signal) => transport.pull(cursor, 1, signal))).now);
        } catch (err) {
          if (err instanceof Stopped) throw err;
          // Without the service time the snooze travels in local time; the push goes on.
        }
      }
      const sent = batch.map((ch) =>
        snoozes(ch) ? { ...ch, fields: { ...ch.fields, snoozeUntil: (ch.fields.snoozeUntil as number) + (offset ?? 0) } } : ch,
      );
      let reply: { now?: unknown };
      try {
        reply = await request(gen, (signal) => transport.push(device, sent, signal));
      } catch (err) {
        if (err instanceof Stopped) throw err;
        const e = err as { status?: number; message?: string };
        const index = e?.status === 400 ? refusedIndex(String(e.message ?? '')) : null;
        if (index !== null && index < keys.length) {
          stuck[keys[index]] = { change: batch[index], why: e.message || 'BAD_REQUEST' };
          if (outbox[keys[index]] === batch[index]) delete outbox[keys[index]];
          publish();
          await saveNow();
          alive(gen);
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
      alive(gen);
    }
  }

  /**
   * Puts a state into the stores and waits until they have saved it. On failure the stores keep it
   * in memory and the snapshot stays ahead of what they saved (`unsaved`) until a later apply saves.
   */
  async function applyToStores(state: SyncState, before: SyncSnapshot) {
    applying = true;
    try {
      await deps.applyState(state);
      unsaved = false;
      savedSnap = null;
    } catch (err) {
      if (!unsaved) savedSnap = before;
      unsaved = true;
      throw err;
    } finally {
      applying = false;
    }
  }

  async function pull(gen: number) {
    // Pulled records the stores still hold unsaved are saved first, with whatever the user changed
    // in them since: the pages below merge against a snapshot that already knows them.
    if (unsaved) {
      await applyToStores(deps.getState(), savedSnap ?? snap);
      alive(gen);
    }
    for (let round = 0; round < PULL_ROUNDS; round++) {
      const reply = await request(gen, (signal) => transport.pull(cursor, PULL_LIMIT, signal));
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
          setAside[itemKey(checked.kind, checked.id)] = { kind: checked.kind, itemId: checked.id, why: checked.why };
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
      // The repository gets the merged snapshot only once every store has saved the merged state: a
      // snapshot ahead of the stored records would, after a restart, send those records as deleted
      // everywhere. The cursor stays too, so the page comes again after a failed save.
      const before = snap;
      snap = merged.snapshot;
      seen = new WeakSet();
      if (merged.applied > 0) await applyToStores(toLocalIds(merged.state, device), before);
      // The stores have saved what they were given; the bookkeeping below matches them, also when
      // the engine was stopped meanwhile (its `stop` saves it).
      for (const ch of kept) delete setAside[itemKey(ch.kind, ch.itemId)];
      for (const a of merged.setAside) {
        log('[sync] ', a.kind, a.itemId, a.why);
        setAside[itemKey(a.kind, a.itemId)] = a;
      }
      claim(own, pulledItems, user);
      cursor = Math.max(cursor, lastSeq);
      if (merged.applied > 0) localChange(false);
      alive(gen);
      publish();
      await saveNow();
      alive(gen);
      if (items.length < PULL_LIMIT) return;
    }
  }

  /**
   * Before anything is pushed, the service's time: changes stamped before it was ever known carry
   * this device's own clock, and move to the service's time here, while they are still unsent, so
   * that a clock far off never wins (or loses) an edit by its error. A reply without a believable
   * time leaves the device's own clock.
   */
  async function learnTime(gen: number) {
    if (offset !== null) return;
    const reply = await request(gen, (signal) => transport.pull(cursor, 1, signal));
    const value = reply?.now;
    const off = typeof value === 'number' && value >= SERVICE_TIME_MIN && value <= SERVICE_TIME_MAX ? value - clockNow() : 0;
    restamp(off);
    offset = off;
    await saveNow();
    alive(gen);
  }

  /** Moves this device's unsent stamps (outbox, stuck and their snapshot entries) by `off`. */
  function restamp(off: number) {
    if (off === 0) return;
    const moved = (ts: FieldStamp): FieldStamp => [ts[0] + off, device];
    const shift = (change: SyncChange): SyncChange => {
      const fieldTs: Record<string, FieldStamp> = {};
      for (const [f, ts] of Object.entries(change.fieldTs)) fieldTs[f] = ts[1] === device ? moved(ts) : ts;
      const kind = change.kind as SyncKind;
      const entry = snap[kind]?.[change.itemId];
      if (entry) {
        const next = { ...entry, fieldTs: { ...entry.fieldTs } };
        for (const [f, ts] of Object.entries(change.fieldTs)) {
          if (ts[1] !== device) continue;
          if (f === 'deletedAt') {
            if (next.deletedTs && next.deletedTs[0] === ts[0] && next.deletedTs[1] === device) next.deletedTs = moved(ts);
          } else if (next.fieldTs[f]?.[0] === ts[0] && next.fieldTs[f]?.[1] === device) {
            next.fieldTs[f] = moved(ts);
          }
        }
        snap = { ...snap, [kind]: { ...snap[kind], [change.itemId]: next } };
      }
      return { ...change, fieldTs };
    };
    for (const key of Object.keys(outbox)) outbox[key] = shift(outbox[key]);
    for (const key of Object.keys(stuck)) stuck[key] = { ...stuck[key], change: shift(stuck[key].change) };
    seen = new WeakSet();
  }

  async function runFlush() {
    if (!started || !deps.ready() || !gate()) return;
    const gen = generation;
    if (!deps.canRun()) {
      publish({ phase: 'idle' });
      return;
    }
    publish({ phase: 'syncing' });
    try {
      await learnTime(gen);
      if (!localChange(false)) {
        publish({ phase: 'idle' });
        return;
      }
      await push(gen);
      await pull(gen);
      failures = 0;
      lastOkAt = now();
      publish({ phase: 'idle', failingSince: null, lastError: '' });
      await saveNow().catch(() => undefined);
    } catch (err) {
      if (err instanceof Stopped || gen !== generation) return;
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
      const gen = generation;
      const [stored, ownership, clock] = await Promise.all([repo.get(stateKey), repo.get('sync:ownership'), repo.get('sync:clock')]);
      // Stopped while it was reading: it stays stopped.
      if (gen !== generation) return;
      if (isPlain(stored) && (stored as { v?: unknown }).v === 1) {
        const s = stored as Record<string, unknown>;
        snap = sanitiseSnapshot(s.snap);
        outbox = isPlain(s.outbox) ? { ...(s.outbox as Record<string, SyncChange>) } : {};
        stuck = isPlain(s.stuck) ? { ...(s.stuck as Record<string, Stuck>) } : {};
        cursor = typeof s.cursor === 'number' && Number.isFinite(s.cursor) ? s.cursor : 0;
        pushedTotal = typeof s.pushedTotal === 'number' ? s.pushedTotal : 0;
        lastOkAt = typeof s.lastOkAt === 'number' ? s.lastOkAt : null;
        setAside = isPlain(s.setAside) ? { ...(s.setAside as Record<string, SetAside>) } : {};
        hadStored = true;
      }
      own = readOwnership(ownership);
      offset = typeof clock === 'number' && Number.isFinite(clock) ? clock : null;
      generation += 1;
      abort = new AbortController();
      started = true;
      unsubscribe = deps.subscribe(() => void localChange(true));
      interval = setInterval(() => void engine.flush(), PERIODIC_MS);
      publish({ phase: 'idle' });
      void engine.flush();
    },

    async stop() {
      const wasStarted = started;
      started = false;
      generation += 1;
      // A request in flight is given up, and the flush that waits on it ends without writing.
      abort.abort();
      unsubscribe?.();
      unsubscribe = null;
      for (const t of [flushTimer, saveTimer, retryTimer]) if (t !== null) clearTimeout(t);
      flushTimer = saveTimer = retryTimer = null;
      if (interval !== null) clearInterval(interval);
      interval = null;
      if (flushing) await flushing.catch(() => undefined);
      if (wasStarted && (hadStored || Object.keys(outbox).length || lastOkAt !== null)) await saveNow(true).catch(() => undefined);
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
      // A flush already running keeps showing as such.
      publish({ phase: flushing ? 'syncing' : 'idle' });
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
