// Stores kept a row per record. A store whose document is a long list keeps each record in a row
// of a table of its own instead of one kv document: a save writes only the rows that changed,
// all in one transaction, and a start reads only the lists it needs first. The rows are ordered
// lists: list "sessions" holds one row per conversation (without its messages) and list
// "sessions/<id>" the messages of that conversation, one row each at its position.
//
// To everything else (the export, the wipe, the tests that read what is stored) such a document
// still reads as the one kv document it was, put together from its rows. A kv document of that
// key, when present, is newer than the rows (a build that knew no rows wrote it): the store moves
// it into the rows at start, in one transaction, so an interrupted move is made again next time.

/** A document kept as rows: a list of records, each holding its own list under `nested`. */
export interface RowDocument {
  /** The kv key the document had, and the name of its outer list. */
  key: string;
  /** The table of its rows. */
  table: string;
  /** The field of each record that holds the record's own list. */
  nested: string;
}

export const CHAT_ROWS: RowDocument = { key: 'sessions', table: 'chat_rows', nested: 'messages' };

/** Every document kept as rows. */
export const ROW_DOCUMENTS: readonly RowDocument[] = [CHAT_ROWS];

export function rowDocument(key: string): RowDocument | undefined {
  return ROW_DOCUMENTS.find((doc) => doc.key === key);
}

/** The list that holds the nested records of the record `id`. */
export function nestedList(doc: RowDocument, id: string): string {
  return `${doc.key}/${id}`;
}

export interface Row {
  seq: number;
  /** The record's id, kept beside the record so the largest can be found without reading them all. */
  id: string | null;
  /** The record as JSON text. */
  body: string;
}

/** One list's change: the rows to put at their positions, then every row at or after `length` removed. */
export interface ListEdit {
  list: string;
  put: readonly Row[];
  length: number;
}

export interface RowStore {
  /** The records of each named list in order, parsed; a list without rows is absent. */
  read(table: string, lists: readonly string[]): Promise<Map<string, unknown[]>>;
  /** The largest id of the table's rows read as a number; 0 when there is none. */
  largestId(table: string): Promise<number>;
  /**
   * Applies every edit in one all-or-nothing write and retires the kv document (the rows hold it
   * now). `replace` first removes every row of the document.
   */
  write(doc: RowDocument, edits: readonly ListEdit[], options?: { replace?: boolean }): Promise<void>;
  /**
   * Moves the kv document of `doc` into its rows in one all-or-nothing write, replacing any rows
   * there: "moved", or "none" when there is no such document. What a build before the rows could
   * still read is made fit on the way (`fitForRows`): a record whose id an earlier one has takes
   * a new id, and a nested entry that is not an object is set aside; the result counts both. An
   * empty list stays the kv document it is (no rows can tell an empty document from none), with
   * any rows of the document removed. "refused" when it cannot be made fit (not a list, a record
   * that is not an object with a string id and a list under `nested`): it is left as it is, and
   * a store must not write over it.
   */
  split(doc: RowDocument): Promise<SplitResult>;
}

export type SplitOutcome = 'moved' | 'none' | 'refused';

export interface SplitResult {
  outcome: SplitOutcome;
  /** Records that took a new id because an earlier record had theirs. */
  renamed: number;
  /** Nested entries left behind because they were not objects. */
  setAside: number;
}

export const splitResult = (outcome: SplitOutcome, renamed = 0, setAside = 0): SplitResult => ({ outcome, renamed, setAside });

/** What a repository that keeps row documents offers beside its kv documents. */
export interface HasRows {
  readonly rows: RowStore;
}

export function rowsOf(repo: object): RowStore | null {
  const rows = (repo as Partial<HasRows>).rows;
  return rows && typeof rows.read === 'function' ? rows : null;
}

/** Whether a stored value has the shape that rows can hold; the rows of a document are then those. */
export function splittable(doc: RowDocument, value: unknown): value is Array<Record<string, unknown>> {
  if (!Array.isArray(value)) return false;
  const ids = new Set<string>();
  for (const record of value) {
    if (!record || typeof record !== 'object' || Array.isArray(record)) return false;
    const { id } = record as { id?: unknown };
    const nested = (record as Record<string, unknown>)[doc.nested];
    if (typeof id !== 'string' || ids.has(id) || !Array.isArray(nested)) return false;
    ids.add(id);
    if (!nested.every((entry) => entry && typeof entry === 'object' && !Array.isArray(entry))) return false;
  }
  return true;
}

/**
 * A stored value as the rows can hold it, where a build before the rows could still read it: of
 * two records with one id the first keeps it and the later one takes a new id, above every id
 * of the document that reads as a number; a nested entry that is not an object is left out.
 * Null when the value cannot be held (not a list, a record that is not an object with a string
 * id and a list under `nested`).
 */
export function fitForRows(
  doc: RowDocument,
  value: unknown,
): { records: Array<Record<string, unknown>>; renamed: number; setAside: number } | null {
  if (!Array.isArray(value)) return null;
  let top = 0;
  const consider = (id: unknown) => {
    const n = typeof id === 'string' && id.trim() !== '' ? Number(id) : typeof id === 'number' ? id : NaN;
    if (Number.isFinite(n) && n > top) top = n;
  };
  for (const record of value) {
    if (!record || typeof record !== 'object' || Array.isArray(record)) return null;
    const { id } = record as { id?: unknown };
    const nested = (record as Record<string, unknown>)[doc.nested];
    if (typeof id !== 'string' || !Array.isArray(nested)) return null;
    consider(id);
    for (const entry of nested) if (entry && typeof entry === 'object' && !Array.isArray(entry)) consider((entry as { id?: unknown }).id);
  }
  const ids = new Set<string>();
  let renamed = 0;
  let setAside = 0;
  const records = (value as Array<Record<string, unknown>>).map((record) => {
    const nested = record[doc.nested] as unknown[];
    const entries = nested.filter((entry) => entry && typeof entry === 'object' && !Array.isArray(entry));
    setAside += nested.length - entries.length;
    let id = record.id as string;
    if (ids.has(id)) {
      renamed += 1;
      id = String(Math.floor(top) + renamed);
    }
    ids.add(id);
    return id === record.id && entries.length === nested.length ? record : { ...record, id, [doc.nested]: entries };
  });
  return { records, renamed, setAside };
}

function idOf(value: unknown): string | null {
  const id = (value as { id?: unknown } | null)?.id;
  return typeof id === 'string' ? id : null;
}

/** The rows of a whole document, one edit per list (for stores that keep lists in memory). */
export function documentEdits(doc: RowDocument, records: ReadonlyArray<Record<string, unknown>>): ListEdit[] {
  const outer: Row[] = [];
  const edits: ListEdit[] = [];
  records.forEach((record, seq) => {
    const { [doc.nested]: nested, ...rest } = record;
    outer.push({ seq, id: idOf(record), body: JSON.stringify(rest) });
    const inner = (nested as unknown[]).map((entry, i) => ({ seq: i, id: idOf(entry), body: JSON.stringify(entry) }));
    edits.push({ list: nestedList(doc, String(record.id)), put: inner, length: inner.length });
  });
  return [{ list: doc.key, put: outer, length: outer.length }, ...edits];
}

/** The document as one value, put together from its rows; null when it has none. */
export async function assembleDocument(rows: RowStore, doc: RowDocument): Promise<unknown[] | null> {
  const outer = (await rows.read(doc.table, [doc.key])).get(doc.key);
  if (!outer) return null;
  const lists = outer.map((record) => nestedList(doc, String(idOf(record))));
  const inner = await rows.read(doc.table, lists);
  return outer.map((record, i) => ({ ...(record as object), [doc.nested]: inner.get(lists[i]) ?? [] }));
}

/** The keys of a repository: its kv keys and the row documents that hold rows. */
export async function withRowKeys(kvKeys: string[], rows: RowStore): Promise<string[]> {
  const added: string[] = [];
  for (const doc of ROW_DOCUMENTS) {
    if (kvKeys.includes(doc.key)) continue;
    if ((await rows.read(doc.table, [doc.key])).has(doc.key)) added.push(doc.key);
  }
  return added.length === 0 ? kvKeys : [...kvKeys, ...added].sort();
}

/**
 * Rows kept inside the kv document itself, for a repository without tables (the browser's local
 * storage): reads take the lists out of the document, writes put the document together again and
 * store it whole. The document stays what the page and its tests read under its key.
 */
export class DocumentRows implements RowStore {
  constructor(private readonly kv: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<void> }) {}

  private async lists(table: string): Promise<{ doc: RowDocument; lists: Map<string, unknown[]> } | null> {
    const doc = ROW_DOCUMENTS.find((d) => d.table === table);
    if (!doc) return null;
    const value = await this.kv.get(doc.key);
    const lists = new Map<string, unknown[]>();
    if (value === null || value === undefined) return { doc, lists };
    if (!splittable(doc, value)) throw new Error(`kv ${doc.key} 的形状存不成行`);
    if (value.length > 0) {
      lists.set(
        doc.key,
        value.map(({ [doc.nested]: _nested, ...rest }) => rest),
      );
    }
    for (const record of value) {
      const nested = record[doc.nested] as unknown[];
      if (nested.length > 0) lists.set(nestedList(doc, String(record.id)), nested);
    }
    return { doc, lists };
  }

  async read(table: string, names: readonly string[]): Promise<Map<string, unknown[]>> {
    const found = await this.lists(table);
    const out = new Map<string, unknown[]>();
    for (const name of names) {
      const list = found?.lists.get(name);
      if (list) out.set(name, list);
    }
    return out;
  }

  async largestId(table: string): Promise<number> {
    let top = 0;
    for (const list of (await this.lists(table))?.lists.values() ?? []) {
      for (const record of list) {
        const n = Number(idOf(record) ?? '');
        if (Number.isFinite(n) && n > top) top = n;
      }
    }
    return top;
  }

  async write(doc: RowDocument, edits: readonly ListEdit[], options: { replace?: boolean } = {}): Promise<void> {
    const lists = options.replace ? new Map<string, unknown[]>() : ((await this.lists(doc.table))?.lists ?? new Map());
    for (const edit of edits) {
      const list = [...(lists.get(edit.list) ?? [])];
      for (const row of edit.put) list[row.seq] = JSON.parse(row.body) as unknown;
      list.length = Math.min(list.length, edit.length);
      lists.set(edit.list, list);
    }
    const outer = (lists.get(doc.key) ?? []) as Array<Record<string, unknown>>;
    await this.kv.set(
      doc.key,
      outer.map((record) => ({ ...record, [doc.nested]: lists.get(nestedList(doc, String(record.id))) ?? [] })),
    );
  }

  /** The document is where the rows are: nothing to move, unless it must be made fit for rows. */
  async split(doc: RowDocument): Promise<SplitResult> {
    const value = await this.kv.get(doc.key);
    if (value === null || value === undefined || splittable(doc, value)) return splitResult('none');
    const fit = fitForRows(doc, value);
    if (!fit) return splitResult('refused');
    await this.kv.set(doc.key, fit.records);
    return splitResult('moved', fit.renamed, fit.setAside);
  }
}
