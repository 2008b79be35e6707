// The key-value repository: a persisted record of the interface is one JSON document under a
// string key, read once at start and written whole on every save. A store whose document is a
// long list keeps it as rows instead (rows.ts); it still reads as one document under its key.

export type KvEntry = readonly [key: string, value: unknown];

export interface KvRepo {
  /** The stored value parsed from JSON, or null when the key is absent. */
  get(key: string): Promise<unknown>;
  /** Stores the value as JSON, replacing any earlier value of that key. */
  set(key: string, value: unknown): Promise<void>;
  /**
   * Stores several documents all-or-nothing: either every entry is written or none is. A store
   * whose documents belong together (a to-do moved into the trash touches "todos" and "trash")
   * saves them with one call so a crash between two keys cannot lose a record.
   */
  setMany(entries: readonly KvEntry[]): Promise<void>;
  /** Removes every stored document. */
  clear(): Promise<void>;
  /** The stored keys. */
  keys(): Promise<string[]>;
  /**
   * The mark that a wipe of all data is under way, kept beside the documents but outside what
   * `clear` empties: set before the wipe deletes anything, removed once it is done, so a start
   * that finds it knows the last wipe was cut short. Absent where nothing outlives the page.
   */
  markWipe?(): Promise<void>;
  wipeMarked?(): Promise<boolean>;
  unmarkWipe?(): Promise<void>;
  /**
   * After a wipe: makes sure nothing deleted lingers in the storage's files (a write-ahead log).
   * Absent where deleting leaves nothing behind.
   */
  compact?(): Promise<void>;
  /**
   * Inside the shell: writes a new file of that name into the download folder, of the texts and,
   * for each `{ key, depth }`, the stored document laid out as JSON.stringify(value, null, 2) lays
   * it out at that nesting ("null" when there is none). A document that cannot be laid out there
   * exactly is named back instead and nothing is written.
   */
  saveDocument?(name: string, parts: readonly DocumentPart[]): Promise<{ path: string; bytes: number } | { fallback: string }>;
  /**
   * For the stored list under `key`: its JSON type and, per element, the element's JSON type with
   * the type and value of its member `member` (SQLite's JSON types: 'object', 'array', 'integer',
   * 'real', 'text', 'true', 'false', 'null'; null when absent). Null when nothing is stored. Meant
   * for lists whose objects name each key once.
   */
  listMembers?(key: string, member: string): Promise<{ type: string; items: [string, string | null, unknown][] | null } | null>;
}

export type DocumentPart = string | { key: string; depth: number };

/** JSON text of a value for storage; undefined is not a storable value. */
export function toJsonText(key: string, value: unknown): string {
  const text = JSON.stringify(value);
  if (text === undefined) throw new TypeError(`kv ${key}: 没有可存的值(undefined 存不进去)`);
  return text;
}
