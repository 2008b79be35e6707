// The data model of multi-device sync, free of timers and transport: which records and fields
// travel, which records belong to which account on a shared computer, the snapshot of a state,
// the per-field changes between two snapshots, and how pulled changes merge into the local state
// (last writer wins per field). Deletion and restore compete the same way: the deletion state of
// a record carries its own stamp (`fieldTs.deletedAt` on the wire), so undoing a deletion or
// restoring from a trash travels as `deletedAt: null` and wins over an older deletion.

export type SyncKind = 'event' | 'todo' | 'slot' | 'memory' | 'pref' | 'reminder' | 'goal' | 'habit' | 'focus';

/** A record as sync sees it: an id and whatever fields it has. */
export interface SyncRecord {
  id: string;
  [field: string]: unknown;
}

export type ListName =
  | 'events'
  | 'todos'
  | 'trash'
  | 'slots'
  | 'facts'
  | 'reminders'
  | 'goals'
  | 'goalTrash'
  | 'habits'
  | 'habitTrash'
  | 'focus';

export type SyncState = Record<ListName, SyncRecord[]> & { prefs: Record<string, unknown> };

export const SYNC_FIELDS: Record<SyncKind, readonly string[]> = {
  event: ['title', 'startAt', 'endAt', 'location', 'remindBeforeMin', 'repeat', 'repeatCustom', 'note', 'allDay', 'url', 'doneOn', 'skippedOn', 'subtasks', 'tags'],
  todo: ['title', 'dueAt', 'endAt', 'priority', 'done', 'note', 'allDay', 'stage', 'manualRank', 'doneAt', 'postponed', 'subtasks', 'tags', 'goalId'],
  slot: ['todoId', 'startAt', 'endAt', 'done', 'by'],
  memory: ['text', 'createdAt', 'category'],
  pref: ['nickname', 'appearance', 'weekStart', 'startView', 'todayPanelOpen'],
  reminder: ['state', 'snoozeUntil', 'note'],
  goal: ['title', 'note', 'createdAt', 'archivedAt', 'emoji', 'targetAt', 'targetNote', 'doneAt', 'manualRank', 'habitIds', 'followUp'],
  habit: ['title', 'note', 'createdAt', 'archivedAt', 'cadence', 'checkIns'],
  focus: ['startAt', 'endAt', 'endedBy', 'mode', 'todoId', 'pausedMs'],
};

export const SYNC_KINDS = ['event', 'todo', 'slot', 'memory', 'reminder', 'goal', 'habit', 'focus'] as const;
export type SyncedKind = (typeof SYNC_KINDS)[number];
export const SYNC_COUNT_KINDS = ['event', 'todo', 'slot', 'memory', 'goal', 'habit', 'focus'] as const;
export type CountKind = (typeof SYNC_COUNT_KINDS)[number];
export type KindCounts = Record<CountKind, number>;

/** The live list of each synced kind, and the trash of the kinds that have one. */
export const LIVE_LIST: Record<SyncedKind, ListName> = {
  event: 'events',
  todo: 'todos',
  slot: 'slots',
  memory: 'facts',
  reminder: 'reminders',
  goal: 'goals',
  habit: 'habits',
  focus: 'focus',
};
export const TRASH_LIST: Partial<Record<SyncedKind, ListName>> = { todo: 'trash', goal: 'goalTrash', habit: 'habitTrash' };

export const LIST_NAMES: readonly ListName[] = ['events', 'todos', 'trash', 'slots', 'facts', 'reminders', 'goals', 'goalTrash', 'habits', 'habitTrash', 'focus'];

/** The lists of a kind with whether each is a trash. */
export function listsOf(kind: SyncedKind): Array<[ListName, boolean]> {
  const trash = TRASH_LIST[kind];
  return trash ? [[LIVE_LIST[kind], false], [trash, true]] : [[LIVE_LIST[kind], false]];
}

export function emptyState(): SyncState {
  return {
    events: [], todos: [], trash: [], slots: [], facts: [], reminders: [],
    goals: [], goalTrash: [], habits: [], habitTrash: [], focus: [], prefs: {},
  };
}

export function emptyCounts(): KindCounts {
  return { event: 0, todo: 0, slot: 0, memory: 0, goal: 0, habit: 0, focus: 0 };
}

export const itemKey = (kind: string, id: string) => kind + '/' + id;

// ---- ownership -------------------------------------------------------------------------------

export interface SyncOwnership {
  owner: Record<string, string>;
  declined: Record<string, string[]>;
  chosen: string[];
}

export type Ownership = 'mine' | 'foreign' | 'declined' | 'unowned';

export interface ItemRef {
  kind: SyncedKind;
  id: string;
  /** The record lies in its kind's trash. */
  trash?: boolean;
}

export function emptyOwnership(): SyncOwnership {
  return { owner: {}, declined: {}, chosen: [] };
}

/** A stored ownership record made safe to use: anything malformed reads as empty. */
export function readOwnership(value: unknown): SyncOwnership {
  const v = (value ?? {}) as Partial<SyncOwnership>;
  const plain = (o: unknown) => (o !== null && typeof o === 'object' && !Array.isArray(o) ? (o as Record<string, never>) : {});
  return {
    owner: { ...plain(v.owner) },
    declined: { ...plain(v.declined) },
    chosen: Array.isArray(v.chosen) ? v.chosen.filter((u): u is string => typeof u === 'string') : [],
  };
}

export function ownershipOf(own: SyncOwnership, key: string, user: string): Ownership {
  const owner = own.owner[key];
  if (owner !== undefined) return owner === user ? 'mine' : 'foreign';
  return own.declined[key]?.includes(user) ? 'declined' : 'unowned';
}

function itemsWhere(own: SyncOwnership, state: SyncState, user: string, wanted: Ownership): ItemRef[] {
  const out: ItemRef[] = [];
  for (const kind of SYNC_KINDS) {
    if (kind === 'reminder') continue;
    for (const [list, trash] of listsOf(kind)) {
      for (const r of state[list]) {
        if (ownershipOf(own, itemKey(kind, r.id), user) === wanted) out.push({ kind, id: r.id, trash });
      }
    }
  }
  return out;
}

export const unownedItems = (own: SyncOwnership, state: SyncState, user: string) => itemsWhere(own, state, user, 'unowned');
export const declinedItems = (own: SyncOwnership, state: SyncState, user: string) => itemsWhere(own, state, user, 'declined');

export function claim(own: SyncOwnership, items: readonly ItemRef[], user: string): void {
  for (const it of items) own.owner[itemKey(it.kind, it.id)] = user;
}

export function decline(own: SyncOwnership, items: readonly ItemRef[], user: string): void {
  for (const it of items) {
    const key = itemKey(it.kind, it.id);
    const list = own.declined[key] ?? [];
    if (!list.includes(user)) own.declined[key] = [...list, user];
  }
}

export function undecline(own: SyncOwnership, items: readonly ItemRef[], user: string): void {
  for (const it of items) {
    const key = itemKey(it.kind, it.id);
    const list = (own.declined[key] ?? []).filter((u) => u !== user);
    if (list.length) own.declined[key] = list;
    else delete own.declined[key];
  }
}

export function markChosen(own: SyncOwnership, user: string): void {
  if (!own.chosen.includes(user)) own.chosen.push(user);
}

/** Items per counted kind, leaving out those that lie in a trash. */
export function countsByKind(items: readonly ItemRef[]): { counts: KindCounts; total: number } {
  const counts = emptyCounts();
  let total = 0;
  for (const it of items) {
    if (it.trash || it.kind === 'reminder') continue;
    counts[it.kind] += 1;
    total += 1;
  }
  return { counts, total };
}

export function localItemTotal(state: SyncState): number {
  return LIST_NAMES.filter((l) => l !== 'reminders').reduce((n, l) => n + state[l].length, 0);
}

/** The state reduced to this user's records; reminders follow the record they remind of. */
export function mineOnly(own: SyncOwnership, state: SyncState, user: string): SyncState {
  const out = { ...state };
  for (const kind of SYNC_KINDS) {
    if (kind === 'reminder') continue;
    for (const [list] of listsOf(kind)) {
      out[list] = state[list].filter((r) => ownershipOf(own, itemKey(kind, r.id), user) === 'mine');
    }
  }
  out.reminders = state.reminders.filter(
    (r) => typeof r.refId === 'string' && ownershipOf(own, itemKey(r.kind === 'todo' ? 'todo' : 'event', r.refId), user) === 'mine',
  );
  return out;
}

// ---- wire ids ----------------------------------------------------------------------------------

export const toWireId = (id: string, device: string) => (id.includes(':') ? id : device + ':' + id);
export const toLocalId = (id: string, device: string) => (id.startsWith(device + ':') ? id.slice(device.length + 1) : id);

/**
 * A reminder id is prefix:reference:day; the reference may itself hold ":" (a wire id), so the id
 * splits at its first and last colon. Anything that does not split into three parts stays as it is.
 */
export function mapReminderId(id: string, map: (ref: string) => string): string {
  const first = id.indexOf(':');
  const last = id.lastIndexOf(':');
  if (first <= 0 || last === first || last === id.length - 1) return id;
  return id.slice(0, first + 1) + map(id.slice(first + 1, last)) + id.slice(last);
}

/** Fields of a kind that name another record by id. */
const REF_FIELDS: Partial<Record<SyncedKind, readonly string[]>> = { slot: ['todoId'], focus: ['todoId'], todo: ['goalId'] };

function mapRecord(kind: SyncedKind, r: SyncRecord, map: (id: string) => string): SyncRecord {
  if (kind === 'reminder') {
    const out: SyncRecord = { ...r, id: mapReminderId(r.id, map) };
    if (typeof r.refId === 'string') out.refId = map(r.refId);
    return out;
  }
  const out: SyncRecord = { ...r, id: map(r.id) };
  for (const f of REF_FIELDS[kind] ?? []) if (typeof r[f] === 'string') out[f] = map(r[f] as string);
  if (kind === 'goal' && Array.isArray(r.habitIds)) out.habitIds = r.habitIds.map((h) => (typeof h === 'string' ? map(h) : h));
  return out;
}

/**
 * The state with every id mapped. `cache` (optional) hands back the same mapped object for the same
 * record object, so the diff can skip records that did not change by their identity.
 */
export function mapIds(state: SyncState, map: (id: string) => string, cache?: WeakMap<object, SyncRecord>): SyncState {
  const out = { ...state };
  for (const kind of SYNC_KINDS) {
    for (const [list] of listsOf(kind)) {
      out[list] = state[list].map((r) => {
        const hit = cache?.get(r);
        if (hit) return hit;
        const mapped = mapRecord(kind, r, map);
        cache?.set(r, mapped);
        return mapped;
      });
    }
  }
  return out;
}

export const toWireIds = (state: SyncState, device: string, cache?: WeakMap<object, SyncRecord>) =>
  mapIds(state, (id) => toWireId(id, device), cache);
export const toLocalIds = (state: SyncState, device: string) => mapIds(state, (id) => toLocalId(id, device));

// ---- snapshots -------------------------------------------------------------------------------

/** [server-corrected ms, device id] of the last change of a field (or of the deletion state). */
export type FieldStamp = [number, string];

export interface SyncItemSnapshot {
  fields: Record<string, unknown>;
  fieldTs: Record<string, FieldStamp>;
  deletedAt: number | null;
  /** Stamp of the deletion state (deleted or live again). */
  deletedTs?: FieldStamp;
}

export type SyncSnapshot = Record<SyncKind, Record<string, SyncItemSnapshot>>;

export interface SyncChange {
  kind: string;
  itemId: string;
  fields: Record<string, unknown>;
  fieldTs: Record<string, FieldStamp>;
  /** A number: deleted; null: live again (its stamp is `fieldTs.deletedAt`); absent: unchanged. */
  deletedAt?: number | null;
}

export interface SyncPullItem extends SyncChange {
  seq: number;
}

const ALL_KINDS = Object.keys(SYNC_FIELDS) as SyncKind[];
const isPlain = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

export function emptySnapshot(): SyncSnapshot {
  return Object.fromEntries(ALL_KINDS.map((k) => [k, {}])) as SyncSnapshot;
}

/** A stored snapshot with every kind present; a kind that is not a map reads as empty. */
export function sanitiseSnapshot(value: unknown): SyncSnapshot {
  const snap = emptySnapshot();
  if (!isPlain(value)) return snap;
  for (const k of ALL_KINDS) if (isPlain(value[k])) snap[k] = { ...(value[k] as Record<string, SyncItemSnapshot>) };
  return snap;
}

function deletedMs(r: SyncRecord): number | null {
  const t = typeof r.deletedAt === 'string' ? Date.parse(r.deletedAt) : typeof r.deletedAt === 'number' ? r.deletedAt : NaN;
  return Number.isFinite(t) ? t : null;
}

function syncedFields(kind: SyncKind, r: Record<string, unknown>): Record<string, unknown> {
  const fields: Record<string, unknown> = {};
  for (const f of SYNC_FIELDS[kind]) if (r[f] !== undefined) fields[f] = r[f];
  return fields;
}

/** One entry per record: its synced fields, and the deletion time of trashed records. */
export function snapshotOf(state: SyncState): SyncSnapshot {
  const snap = emptySnapshot();
  for (const kind of SYNC_KINDS) {
    for (const [list, trash] of listsOf(kind)) {
      for (const r of state[list]) {
        snap[kind][r.id] = { fields: syncedFields(kind, r), fieldTs: {}, deletedAt: trash ? (deletedMs(r) ?? 0) : null };
      }
    }
  }
  snap.pref.prefs = { fields: syncedFields('pref', state.prefs), fieldTs: {}, deletedAt: null };
  return snap;
}

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

export interface DiffOptions {
  /**
   * Records (wire-id objects) whose fields are known to equal their snapshot entry from the last
   * diff; the diff skips comparing them and refills the set with the records it saw.
   */
  seen?: WeakSet<object>;
}

/** The changes from `prev` to `state` (wire ids), stamped [now, device], and the next snapshot. */
export function diff(
  prev: SyncSnapshot,
  state: SyncState,
  now: number,
  device: string,
  options: DiffOptions = {},
): { changes: SyncChange[]; next: SyncSnapshot } {
  const next: SyncSnapshot = { ...prev };
  const changes: SyncChange[] = [];
  // A change is stamped later than the stamp it replaces, even when this device's clock lags
  // behind the one that wrote that stamp: an edit made here always wins over what it edited.
  const stamp = (before?: FieldStamp): FieldStamp => (before && before[0] >= now ? [before[0] + 1, device] : [now, device]);
  const seen = options.seen;
  for (const kind of SYNC_KINDS) {
    const before = prev[kind] ?? {};
    const after: Record<string, SyncItemSnapshot> = {};
    for (const [list, trash] of listsOf(kind)) {
      for (const r of state[list]) {
        const old = before[r.id];
        if (seen?.has(r) && old && (old.deletedAt !== null) === trash) {
          after[r.id] = old;
          continue;
        }
        seen?.add(r);
        const deletedNow = trash ? (deletedMs(r) ?? now) : null;
        const current = syncedFields(kind, r);
        const out: SyncChange = { kind, itemId: r.id, fields: {}, fieldTs: {} };
        const entry: SyncItemSnapshot = old
          ? { fields: { ...old.fields }, fieldTs: { ...old.fieldTs }, deletedAt: old.deletedAt, ...(old.deletedTs ? { deletedTs: old.deletedTs } : {}) }
          : { fields: {}, fieldTs: {}, deletedAt: null };
        // A record live again after a recorded deletion: every field travels anew so that a device
        // that dropped the record can build it back whole.
        const restored = old !== undefined && old.deletedAt !== null && deletedNow === null && kind !== 'reminder';
        let changed = false;
        for (const f of SYNC_FIELDS[kind]) {
          const value = current[f];
          const differs = old === undefined ? value !== undefined : !same(value, old.fields[f]);
          if (!differs && !(restored && value !== undefined)) continue;
          const ts = stamp(old?.fieldTs[f]);
          out.fields[f] = value ?? null;
          out.fieldTs[f] = ts;
          entry.fieldTs[f] = ts;
          if (value === undefined) delete entry.fields[f];
          else entry.fields[f] = value;
          changed = true;
        }
        if (deletedNow !== null && (old === undefined || old.deletedAt === null)) {
          entry.deletedAt = deletedNow;
          entry.deletedTs = stamp(old?.deletedTs);
          out.deletedAt = deletedNow;
          out.fieldTs.deletedAt = entry.deletedTs;
          changed = true;
        } else if (restored) {
          entry.deletedAt = null;
          entry.deletedTs = stamp(old?.deletedTs);
          out.deletedAt = null;
          out.fieldTs.deletedAt = entry.deletedTs;
          changed = true;
        } else if (entry.deletedAt !== null) {
          out.deletedAt = entry.deletedAt;
        }
        after[r.id] = entry;
        if (changed) changes.push(out);
      }
    }
    for (const id in before) {
      if (id in after || kind === 'reminder') continue;
      const old = before[id];
      if (old.deletedAt !== null) {
        after[id] = old;
        continue;
      }
      const ts = stamp(old.deletedTs);
      after[id] = { ...old, deletedAt: now, deletedTs: ts };
      changes.push({ kind, itemId: id, fields: {}, fieldTs: { deletedAt: ts }, deletedAt: now });
    }
    next[kind] = after;
  }
  return { changes, next };
}

/** The local stamp holds against a pulled one when it is later, or as late from an equal or greater device. */
export function localWins(local: FieldStamp | undefined, pulled: FieldStamp): boolean {
  if (!local) return false;
  return local[0] > pulled[0] || (local[0] === pulled[0] && local[1] >= pulled[1]);
}

function isStamp(v: unknown): v is FieldStamp {
  return Array.isArray(v) && v.length === 2 && Number.isFinite(v[0]) && typeof v[1] === 'string';
}

function upsert(list: SyncRecord[], record: SyncRecord): SyncRecord[] {
  const at = list.findIndex((r) => r.id === record.id);
  if (at < 0) return [...list, record];
  const out = list.slice();
  out[at] = record;
  return out;
}

/** The record overlaid by the entry's synced fields; synced fields the entry lacks are removed. */
function overlay(kind: SyncKind, base: SyncRecord | undefined, id: string, fields: Record<string, unknown>): SyncRecord {
  const out: SyncRecord = { ...(base ?? {}), id };
  for (const f of SYNC_FIELDS[kind]) {
    if (fields[f] === undefined || fields[f] === null) delete out[f];
    else out[f] = fields[f];
  }
  if (!base && (kind === 'event' || kind === 'todo')) out.activity = [];
  return out;
}

/**
 * The fields a record of each kind cannot be without: a pulled change that would create a record
 * lacking one of them is set aside rather than stored, since the pages read them unguarded.
 */
export const REQUIRED_FIELDS: Record<SyncedKind, readonly string[]> = {
  event: ['title', 'startAt'],
  todo: ['title', 'priority'],
  slot: ['todoId', 'startAt', 'endAt'],
  memory: ['text', 'createdAt'],
  reminder: [],
  goal: ['title', 'createdAt'],
  habit: ['title', 'cadence', 'createdAt'],
  focus: ['startAt', 'endAt', 'endedBy', 'mode'],
};

/** A pulled change that was not stored, with the reason. */
export interface SetAside {
  kind: string;
  itemId: string;
  why: string;
}

function missingField(kind: SyncedKind, fields: Record<string, unknown>): string | null {
  return REQUIRED_FIELDS[kind].find((f) => fields[f] === undefined || fields[f] === null) ?? null;
}

/**
 * Merges pulled changes (already checked, wire ids) into the state and snapshot (wire ids).
 * Gives the new state, snapshot, the number of changes that changed something, and the changes
 * set aside because they would create an incomplete record (neither stored nor remembered).
 */
export function merge(
  state: SyncState,
  snapshot: SyncSnapshot,
  pulled: readonly SyncChange[],
): { state: SyncState; snapshot: SyncSnapshot; applied: number; setAside: SetAside[] } {
  const out: SyncState = { ...state };
  const snap: SyncSnapshot = { ...snapshot };
  const copied = new Set<SyncKind>();
  const setAside: SetAside[] = [];
  let applied = 0;
  for (const ch of pulled) {
    if (!(SYNC_KINDS as readonly string[]).includes(ch.kind)) continue;
    const kind = ch.kind as SyncedKind;
    if (kind === 'reminder' && typeof ch.deletedAt === 'number') continue;
    if (!copied.has(kind)) {
      snap[kind] = { ...snap[kind] };
      copied.add(kind);
    }
    const old = snap[kind][ch.itemId];
    const entry: SyncItemSnapshot = old
      ? { fields: { ...old.fields }, fieldTs: { ...old.fieldTs }, deletedAt: old.deletedAt, ...(old.deletedTs ? { deletedTs: old.deletedTs } : {}) }
      : { fields: {}, fieldTs: {}, deletedAt: null };
    let taken = false;
    for (const f in ch.fields) {
      const ts = ch.fieldTs[f];
      if (!isStamp(ts) || localWins(entry.fieldTs[f], ts)) continue;
      const v = ch.fields[f];
      if (v === null || v === undefined) delete entry.fields[f];
      else entry.fields[f] = v;
      entry.fieldTs[f] = ts;
      taken = true;
    }
    const wasDeleted = entry.deletedAt !== null;
    if (kind !== 'reminder' && ch.deletedAt !== undefined) {
      const ts = ch.fieldTs.deletedAt;
      if (isStamp(ts)) {
        if (!localWins(entry.deletedTs, ts)) {
          entry.deletedTs = ts;
          if ((ch.deletedAt === null) === wasDeleted) {
            entry.deletedAt = ch.deletedAt;
            taken = true;
          }
        }
      } else if (typeof ch.deletedAt === 'number' && !wasDeleted) {
        // A deletion from a device that does not stamp deletions: it holds, as before restores existed.
        entry.deletedAt = ch.deletedAt;
        taken = true;
      }
    }
    // Nothing taken for a record this device never knew: remembering an empty entry would make the
    // next diff send a deletion of it.
    if (!taken && !old) continue;
    if (taken && entry.deletedAt === null && kind !== 'reminder' && !hasRecord(out, kind, ch.itemId)) {
      const missing = missingField(kind, entry.fields);
      if (missing !== null) {
        setAside.push({ kind, itemId: ch.itemId, why: 'missing ' + missing });
        continue;
      }
    }
    snap[kind][ch.itemId] = entry;
    if (!taken) continue;
    applied += 1;
    applyEntry(out, kind, ch.itemId, entry);
  }
  return { state: out, snapshot: snap, applied, setAside };
}

function hasRecord(state: SyncState, kind: SyncedKind, id: string): boolean {
  return listsOf(kind).some(([list]) => state[list].some((r) => r.id === id));
}

function applyEntry(out: SyncState, kind: SyncedKind, id: string, entry: SyncItemSnapshot): void {
  const live = LIVE_LIST[kind];
  const trash = TRASH_LIST[kind];
  const inLive = out[live].find((r) => r.id === id);
  const inTrash = trash ? out[trash].find((r) => r.id === id) : undefined;
  if (entry.deletedAt !== null) {
    if (inLive) out[live] = out[live].filter((r) => r.id !== id);
    if (!trash) return;
    const record = overlay(kind, inTrash ?? inLive, id, entry.fields);
    record.deletedAt = new Date(entry.deletedAt).toISOString();
    if (inTrash || inLive || (kind !== 'todo' && missingField(kind, entry.fields) === null)) out[trash] = upsert(out[trash], record);
    return;
  }
  if (inTrash && trash) {
    out[trash] = out[trash].filter((r) => r.id !== id);
    const record = overlay(kind, inTrash, id, entry.fields);
    delete record.deletedAt;
    out[live] = upsert(out[live], record);
    return;
  }
  out[live] = upsert(out[live], overlay(kind, inLive, id, entry.fields));
}
