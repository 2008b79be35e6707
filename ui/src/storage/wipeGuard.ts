// While all data is being wiped nothing else may write: a save queued by a store, a timer or the
// usage queue would bring records back after the reload. From the wipe's start the repository
// and the product's local-storage items hold writes back (no failure notice: the data is meant to
// go); only the wipe itself writes, through the repository underneath. A wipe that completes
// reloads the page and the held writes go with it. A wipe that fails before anything was deleted
// lifts the hold, and the held writes are made then, so a save that resolved was really stored.
import type { KvEntry, KvRepo } from './kvRepo';
import { rowsOf, type RowStore } from './rows';

let refusing = false;
// Settles when the current hold is lifted; never, when the page reloads first.
let lifted: { promise: Promise<void>; lift: () => void } | null = null;
let originalSetItem: ((this: Storage, name: string, value: string) => void) | null = null;
let restoreStorage: (() => void) | null = null;
// The product items the page set during the hold, by name, to be set when it is lifted.
const heldItems = new Map<string, string>();

/** A local-storage item of the product: "nolt:…", "nolt_…" (the login token included). */
export function isProductItem(name: string): boolean {
  return name.startsWith('nolt:') || name.startsWith('nolt_');
}

export function writesRefused(): boolean {
  return refusing;
}

function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function guardStorage(): void {
  if (restoreStorage || typeof Storage === 'undefined' || typeof window === 'undefined') return;
  const local = localStorageOrNull();
  if (!local) return;
  const proto = Storage.prototype;
  const original = proto.setItem;
  const originalRemove = proto.removeItem;
  originalSetItem = original;
  proto.setItem = function setItem(this: Storage, name: string, value: string) {
    if (refusing && this === local && isProductItem(String(name))) {
      heldItems.set(String(name), String(value));
      return;
    }
    original.call(this, name, value);
  };
  proto.removeItem = function removeItem(this: Storage, name: string) {
    if (refusing && this === local) heldItems.delete(String(name));
    originalRemove.call(this, name);
  };
  restoreStorage = () => {
    proto.setItem = original;
    proto.removeItem = originalRemove;
    originalSetItem = null;
  };
}

export function refuseWrites(): void {
  refusing = true;
  if (!lifted) {
    let lift!: () => void;
    const promise = new Promise<void>((resolve) => {
      lift = resolve;
    });
    lifted = { promise, lift };
  }
  guardStorage();
}

/** Lifts the hold: the product items set meanwhile are set now, and held repository writes go ahead. */
export function allowWrites(): void {
  refusing = false;
  const local = heldItems.size > 0 ? localStorageOrNull() : null;
  restoreStorage?.();
  restoreStorage = null;
  for (const [name, value] of heldItems) {
    try {
      local?.setItem(name, value);
    } catch (error) {
      console.warn('[wipe] 清除中途停下后,这一项没能补写:', name, error);
    }
  }
  heldItems.clear();
  lifted?.lift();
  lifted = null;
}

/** The wipe's own write of a product item while the hold is on. */
export function setItemDuringWipe(storage: Storage, name: string, value: string): void {
  if (originalSetItem) originalSetItem.call(storage, name, value);
  else storage.setItem(name, value);
}

/** Waits until writes are allowed: at once when no wipe runs. */
async function writable(): Promise<void> {
  while (refusing && lifted) await lifted.promise;
}

// The writes that got past the guard and have not reached the repository yet.
let passing = 0;
let whenNonePassing: (() => void)[] = [];

async function passThrough<T>(write: () => Promise<T>): Promise<T> {
  passing += 1;
  try {
    return await write();
  } finally {
    passing -= 1;
    if (passing === 0) for (const done of whenNonePassing.splice(0)) done();
  }
}

/**
 * Resolves once no write that got past the guard is still on its way to the repository. Writes
 * held back by a wipe do not count: they have not begun, and never will if the page reloads.
 */
export function writesUnderWay(): Promise<void> {
  if (passing === 0) return Promise.resolve();
  return new Promise((resolve) => whenNonePassing.push(resolve));
}

/** The repository as stores see it: writes wait while a wipe runs, and are made if it is lifted. */
export class GuardedRepo implements KvRepo {
  readonly rows: RowStore | undefined;
  // Reads of the inner repository that it has: they write nothing the guard would hold.
  readonly saveDocument?: KvRepo['saveDocument'];
  readonly listMembers?: KvRepo['listMembers'];

  constructor(readonly inner: KvRepo) {
    if (inner.saveDocument) this.saveDocument = (name, parts) => inner.saveDocument!(name, parts);
    if (inner.listMembers) this.listMembers = (key, member) => inner.listMembers!(key, member);
    const rows = rowsOf(inner);
    this.rows = rows
      ? {
          read: (table, lists) => rows.read(table, lists),
          largestId: (table) => rows.largestId(table),
          write: async (doc, edits, options) => {
            if (refusing) await writable();
            await passThrough(() => rows.write(doc, edits, options));
          },
          split: async (doc) => {
            if (refusing) await writable();
            return passThrough(() => rows.split(doc));
          },
        }
      : undefined;
  }
  get(key: string): Promise<unknown> {
    return this.inner.get(key);
  }
  async set(key: string, value: unknown): Promise<void> {
    if (refusing) await writable();
    await passThrough(() => this.inner.set(key, value));
  }
  async setMany(entries: readonly KvEntry[]): Promise<void> {
    if (refusing) await writable();
    await passThrough(() => this.inner.setMany(entries));
  }
  clear(): Promise<void> {
    return this.inner.clear();
  }
  keys(): Promise<string[]> {
    return this.inner.keys();
  }
  compact(): Promise<void> {
    return this.inner.compact?.() ?? Promise.resolve();
  }
  wipeMarked(): Promise<boolean> {
    return this.inner.wipeMarked?.() ?? Promise.resolve(false);
  }
}

/** The repository underneath the guard, for the wipe's own writes. */
export function unguarded(repo: KvRepo): KvRepo {
  return repo instanceof GuardedRepo ? repo.inner : repo;
}
