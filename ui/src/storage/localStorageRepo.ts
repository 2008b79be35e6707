// The repository in a plain browser (development without the shell): each document is a
// local-storage item "nolt:" + key. A refused access is an error with its own text, so a store
// can tell a document that is absent (null) from a read that was refused.
import { type KvEntry, type KvRepo, toJsonText } from './kvRepo';
import { DocumentRows, type RowStore } from './rows';

export const LOCAL_PREFIX = 'nolt:';

export class LocalStorageRepo implements KvRepo {
  /** The row documents stay whole documents here: the browser build holds little and reads them at once. */
  readonly rows: RowStore = new DocumentRows(this);

  constructor(private readonly storage: () => Storage = () => window.localStorage) {}

  async get(key: string): Promise<unknown> {
    let text: string | null;
    try {
      text = this.storage().getItem(LOCAL_PREFIX + key);
    } catch (cause) {
      throw new Error(`localStorage 读不到(nolt:${key})—— 不是没有数据,是这次访问被拒`, { cause });
    }
    if (text === null || text === '') return null;
    try {
      return JSON.parse(text);
    } catch {
      return null;
    }
  }

  async set(key: string, value: unknown): Promise<void> {
    const text = toJsonText(key, value);
    try {
      this.storage().setItem(LOCAL_PREFIX + key, text);
    } catch (cause) {
      throw new Error(`localStorage 写不进(nolt:${key})`, { cause });
    }
  }

  /** Writes every entry or, when one is refused, puts back what the earlier ones replaced. */
  async setMany(entries: readonly KvEntry[]): Promise<void> {
    const texts = entries.map(([key, value]) => [key, toJsonText(key, value)] as const);
    let storage: Storage;
    const previous: Array<readonly [string, string | null]> = [];
    try {
      storage = this.storage();
      for (const [key] of texts) previous.push([key, storage.getItem(LOCAL_PREFIX + key)]);
    } catch (cause) {
      throw new Error(`localStorage 写不进(nolt:${texts[0]?.[0] ?? ''})`, { cause });
    }
    for (const [key, text] of texts) {
      try {
        storage.setItem(LOCAL_PREFIX + key, text);
      } catch (cause) {
        for (const [oldKey, oldText] of previous) {
          try {
            if (oldText === null) storage.removeItem(LOCAL_PREFIX + oldKey);
            else storage.setItem(LOCAL_PREFIX + oldKey, oldText);
          } catch {
            // Putting back an older value can only shrink the store; nothing more can be done.
          }
        }
        throw new Error(`localStorage 写不进(nolt:${key})`, { cause });
      }
    }
  }

  async clear(): Promise<void> {
    const storage = this.storage();
    for (const name of this.prefixedNames(storage)) storage.removeItem(name);
  }

  async keys(): Promise<string[]> {
    return this.prefixedNames(this.storage()).map((name) => name.slice(LOCAL_PREFIX.length));
  }

  private prefixedNames(storage: Storage): string[] {
    const names: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const name = storage.key(i);
      if (name !== null && name.startsWith(LOCAL_PREFIX)) names.push(name);
    }
    return names;
  }
}
