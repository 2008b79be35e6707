// A repository held in memory for the stores' tests, with switches to make reads or writes fail
// and to hold writes until the test lets them through.
import { toJsonText, type KvEntry, type KvRepo } from './kvRepo';
import { assembleDocument, documentEdits, fitForRows, rowDocument, splitResult, withRowKeys, type ListEdit, type RowDocument, type RowStore } from './rows';

export class MemoryRepo implements KvRepo {
  readonly data = new Map<string, string>();
  /** Every write in the order it reached the repository: [key, JSON text]. */
  readonly writes: Array<[string, string]> = [];
  /** The rows of the row documents: table → list → the JSON text of each record. */
  readonly tables = new Map<string, Map<string, string[]>>();
  // The id beside each row, as the tables keep it.
  private readonly ids = new Map<string, Map<string, Array<string | null>>>();
  /** Every row write in the order it reached the repository: the edits of one write. */
  readonly rowWrites: ListEdit[][] = [];
  failGet: unknown = null;
  failSet: unknown = null;
  private gate: Promise<void> | null = null;
  readonly rows: RowStore;

  constructor() {
    const table = (name: string) => {
      let lists = this.tables.get(name);
      if (!lists) this.tables.set(name, (lists = new Map()));
      return lists;
    };
    const write = async (doc: RowDocument, edits: readonly ListEdit[], replace: boolean, retire = true) => {
      if (this.gate) await this.gate;
      if (this.failSet) throw this.failSet;
      const lists = table(doc.table);
      let idLists = this.ids.get(doc.table);
      if (!idLists) this.ids.set(doc.table, (idLists = new Map()));
      if (replace) {
        for (const list of [...lists.keys()]) {
          if (list !== doc.key && !list.startsWith(doc.key + '/')) continue;
          lists.delete(list);
          idLists.delete(list);
        }
      }
      for (const edit of edits) {
        const texts = [...(lists.get(edit.list) ?? [])];
        const ids = [...(idLists.get(edit.list) ?? [])];
        for (const row of edit.put) {
          texts[row.seq] = row.body;
          ids[row.seq] = row.id;
        }
        texts.length = ids.length = Math.min(texts.length, edit.length);
        if (texts.length === 0) {
          lists.delete(edit.list);
          idLists.delete(edit.list);
        } else {
          lists.set(edit.list, texts);
          idLists.set(edit.list, ids);
        }
      }
      if (retire) this.data.delete(doc.key);
      this.rowWrites.push([...edits]);
    };
    this.rows = {
      read: async (name, lists) => {
        if (this.failGet) throw this.failGet;
        const out = new Map<string, unknown[]>();
        for (const list of lists) {
          const texts = table(name).get(list);
          if (texts) out.set(list, texts.map((text) => JSON.parse(text) as unknown));
        }
        return out;
      },
      largestId: async (name) => {
        let top = 0;
        for (const ids of (this.ids.get(name) ?? new Map<string, Array<string | null>>()).values()) {
          for (const id of ids) {
            const n = Number(id);
            if (id !== null && Number.isFinite(n) && n > top) top = n;
          }
        }
        return top;
      },
      write: (doc, edits, options = {}) => write(doc, edits, options.replace === true),
      split: async (doc) => {
        const text = this.data.get(doc.key);
        if (text === undefined) return splitResult('none');
        const value = JSON.parse(text) as unknown;
        if (value === null) return splitResult('none');
        const fit = fitForRows(doc, value);
        if (!fit) return splitResult('refused');
        // An empty list stays the kv document: no rows tell it from no document.
        await write(doc, documentEdits(doc, fit.records), true, fit.records.length > 0);
        return splitResult('moved', fit.renamed, fit.setAside);
      },
    };
  }

  /** Writes wait until the returned function is called. */
  holdSets(): () => void {
    let release!: () => void;
    this.gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    return () => {
      this.gate = null;
      release();
    };
  }

  /** What a key holds now, read at once: its kv document, or the document its rows make up; null when neither. */
  stored(key: string): unknown {
    const text = this.data.get(key);
    if (text !== undefined) return JSON.parse(text);
    const doc = rowDocument(key);
    const lists = doc && this.tables.get(doc.table);
    const outer = doc && lists?.get(doc.key);
    if (!doc || !lists || !outer) return null;
    return outer.map((text) => {
      const record = JSON.parse(text) as Record<string, unknown>;
      const nested = lists.get(`${doc.key}/${String(record.id)}`) ?? [];
      return { ...record, [doc.nested]: nested.map((entry) => JSON.parse(entry) as unknown) };
    });
  }

  async get(key: string): Promise<unknown> {
    if (this.failGet) throw this.failGet;
    const text = this.data.get(key);
    if (text !== undefined) return JSON.parse(text);
    const doc = rowDocument(key);
    return doc ? assembleDocument(this.rows, doc) : null;
  }

  async set(key: string, value: unknown): Promise<void> {
    await this.setMany([[key, value]]);
  }

  async setMany(entries: readonly KvEntry[]): Promise<void> {
    if (this.gate) await this.gate;
    if (this.failSet) throw this.failSet;
    for (const [key, value] of entries) {
      const text = toJsonText(key, value);
      this.data.set(key, text);
      this.writes.push([key, text]);
    }
  }

  async clear(): Promise<void> {
    this.data.clear();
    this.tables.clear();
    this.ids.clear();
  }

  async keys(): Promise<string[]> {
    return withRowKeys([...this.data.keys()], this.rows);
  }

  /** The wipe mark, which `clear` leaves standing as the database's own does. */
  marked = false;
  async markWipe(): Promise<void> {
    this.marked = true;
  }
  async wipeMarked(): Promise<boolean> {
    return this.marked;
  }
  async unmarkWipe(): Promise<void> {
    this.marked = false;
  }
}
