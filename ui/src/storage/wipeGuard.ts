// While all data is being wiped nothing else may write: a save queued by a store, a timer or the
// usage queue would bring records back after the reload. From the wipe's start the repository
// and the product's local-storage items quietly refuse writes (no failure notice: the data is
// meant to go); only the wipe itself writes, through the repository underneath.
import type { KvEntry, KvRepo } from './kvRepo';

let refusing = false;
let restoreStorage: (() => void) | null = null;

/** A local-storage item of the product: "nolt:…", "nolt_…" (the login token included). */
export function isProductItem(name: string): boolean {
  return name.startsWith('nolt:') || name.startsWith('nolt_');
}

export function writesRefused(): boolean {
  return refusing;
}

function guardStorage(): void {
  if (restoreStorage || typeof Storage === 'undefined' || typeof window === 'undefined') return;
  const proto = Storage.prototype;
  const original = proto.setItem;
  let local: Storage | null = null;
  try {
    local = window.localStorage;
  } catch {
    return;
  }
  proto.setItem = function setItem(this: Storage, name: string, value: string) {
    if (refusing && this === local && isProductItem(String(name))) return;
    original.call(this, name, value);
  };
  restoreStorage = () => {
    proto.setItem = original;
  };
}

export function refuseWrites(): void {
  refusing = true;
  guardStorage();
}

export function allowWrites(): void {
  refusing = false;
  restoreStorage?.();
  restoreStorage = null;
}

/** The repository as stores see it: writes are dropped while a wipe runs. */
export class GuardedRepo implements KvRepo {
  constructor(readonly inner: KvRepo) {}
  get(key: string): Promise<unknown> {
    return this.inner.get(key);
  }
  async set(key: string, value: unknown): Promise<void> {
    if (!refusing) await this.inner.set(key, value);
  }
  async setMany(entries: readonly KvEntry[]): Promise<void> {
    if (!refusing) await this.inner.setMany(entries);
  }
  clear(): Promise<void> {
    return this.inner.clear();
  }
  keys(): Promise<string[]> {
    return this.inner.keys();
  }
}

/** The repository underneath the guard, for the wipe's own writes. */
export function unguarded(repo: KvRepo): KvRepo {
  return repo instanceof GuardedRepo ? repo.inner : repo;
}
