// The repository inside the desktop shell: documents in the table kv of "nolt.db", reached
// through the shell's SQL bridge. Errors of the bridge reach the caller unchanged; each store
// decides what a failed read or write means for it.
import { type DocumentPart, type KvEntry, type KvRepo, toJsonText } from './kvRepo';
import { assembleDocument, rowDocument, splitResult, withRowKeys, type ListEdit, type RowDocument, type RowStore, type SplitResult } from './rows';
import { SCHEMA_STATEMENTS, TABLES, WIPE_MARK_SCHEMA } from './schema';
import type { SqlBridge, SqlStatement, SqlValue } from './sqlBridge';

export const DATABASE_URL = 'sqlite:nolt.db';

const SELECT_VALUE = 'SELECT value FROM kv WHERE key = $1';
const UPSERT = 'INSERT INTO kv (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2';
const SELECT_KEYS = 'SELECT key FROM kv ORDER BY key';
// Each element is read once, its members only when it is an object (the others' values are not
// JSON text); a stored list whose objects repeat a key would list such an element more than once.
const SELECT_MEMBERS = `SELECT json_type(value) AS type,
  CASE WHEN json_type(value) = 'array' THEN (
    SELECT json_group_array(json_array(e.type, m.type, m.value))
    FROM json_each(kv.value) AS e
    LEFT JOIN json_each(CASE WHEN e.type = 'object' THEN e.value END) AS m ON m.key = $2) END AS items
  FROM kv WHERE key = $1`;

// A parsed value's type as SQLite's JSON functions name it.
function jsonType(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  if (typeof value === 'number') return Number.isInteger(value) ? 'integer' : 'real';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  return typeof value === 'string' ? 'text' : 'object';
}

// The rows of one document ($1): its own list and the nested lists "$1/<id>"; a table may hold
// the rows of several documents.
const OF_DOCUMENT = `(list = $1 OR substr(list, 1, length($1) + 1) = $1 || '/')`;

// Rows put by one statement: four values each, well under SQLite's limit of bound values.
const ROWS_PER_INSERT = 200;

// What the kv document of a row document ($1) is at first sight: 1 a list, 2 null, 0 anything else.
// CASE keeps the JSON functions away from text that is not JSON.
const KIND = `CASE WHEN NOT json_valid(kv.value) THEN 0 WHEN json_type(kv.value) = 'null' THEN 2
  WHEN json_type(kv.value) = 'array' THEN 1 ELSE 0 END`;

// The move reads the document once into a temporary table (each record's id, nested list and row
// without it), checks there that the rows can hold it (objects with a string id and a list under
// the nested field $2), and fails with this constraint's name when not. What a build before the
// rows could still read is made fit as in `fitForRows`: a record whose id an earlier one has takes
// the next number above every id that reads as one, and a nested entry that is not an object is
// left out, the others keeping their order. An empty list stays in kv: rows cannot tell it from none.
const SHAPE_CHECK = 'row_split_shape';
const MOVE_STEPS = (table: string): string[] => [
  'DROP TABLE IF EXISTS temp.row_split',
  'DROP TABLE IF EXISTS temp.row_split_ok',
  'DROP TABLE IF EXISTS temp.row_split_ids',
  `CREATE TEMP TABLE row_split AS SELECT s.key AS seq, s.type AS type,
     CASE WHEN s.type = 'object' THEN json_type(s.value, '$.id') END AS idtype,
     CASE WHEN s.type = 'object' THEN json_extract(s.value, '$.id') END AS rid,
     CASE WHEN s.type = 'object' THEN json_type(s.value, '$.' || $2) END AS ntype,
     CASE WHEN s.type = 'object' THEN json_extract(s.value, '$.' || $2) END AS nested,
     CASE WHEN s.type = 'object' THEN json_remove(s.value, '$.' || $2) END AS body
   FROM kv, json_each(kv.value) s WHERE kv.key = $1`,
  `CREATE TEMP TABLE row_split_ok (ok INTEGER CONSTRAINT ${SHAPE_CHECK} CHECK (ok = 1))`,
  `INSERT INTO row_split_ok SELECT
     NOT EXISTS (SELECT 1 FROM row_split WHERE type <> 'object' OR idtype IS NOT 'text' OR ntype IS NOT 'array')`,
  `CREATE TEMP TABLE row_split_ids AS
   WITH numbers AS (
     SELECT CAST(rid AS REAL) AS n FROM row_split
     UNION ALL SELECT CAST(json_extract(m.value, '$.id') AS REAL) FROM row_split s, json_each(s.nested) m WHERE m.type = 'object'),
   top AS (SELECT CAST(max(0, coalesce(max(n), 0)) AS INTEGER) AS top FROM numbers),
   ranked AS (SELECT seq, rid, row_number() OVER (PARTITION BY rid ORDER BY seq) AS nth FROM row_split)
   SELECT seq, rid, CASE WHEN nth = 1 THEN rid
     ELSE CAST((SELECT top FROM top) + row_number() OVER (PARTITION BY nth = 1 ORDER BY seq) AS TEXT) END AS nid
   FROM ranked`,
  `DELETE FROM ${table} WHERE ${OF_DOCUMENT}`,
  `INSERT INTO ${table} (list, seq, id, body) SELECT $1, s.seq, i.nid,
     CASE WHEN i.nid = s.rid THEN s.body ELSE json_set(s.body, '$.id', i.nid) END
     FROM row_split s JOIN row_split_ids i ON i.seq = s.seq`,
  `INSERT INTO ${table} (list, seq, id, body) SELECT $1 || '/' || i.nid,
     row_number() OVER (PARTITION BY s.seq ORDER BY m.key) - 1, json_extract(m.value, '$.id'), m.value
     FROM row_split s JOIN row_split_ids i ON i.seq = s.seq, json_each(s.nested) m WHERE m.type = 'object'`,
  `DELETE FROM kv WHERE key = $1 AND EXISTS (SELECT 1 FROM row_split)`,
  'DROP TABLE temp.row_split',
  'DROP TABLE temp.row_split_ok',
  'DROP TABLE temp.row_split_ids',
];

// What the move will make fit, counted before it runs: records whose id an earlier one has, and
// nested entries that are not objects ($1 the key, $2 the nested field).
// Elements that are not objects are not JSON text: CASE keeps the JSON functions away from them.
const FIT_COUNTS = `SELECT
   (SELECT count(*) - count(DISTINCT CASE WHEN s.type = 'object' THEN json_extract(s.value, '$.id') END)
      FROM kv, json_each(kv.value) s WHERE kv.key = $1) AS renamed,
   (SELECT count(*) FROM kv, json_each(kv.value) s, json_each(CASE WHEN s.type = 'object' THEN s.value END, '$.' || $2) m
      WHERE kv.key = $1 AND m.type <> 'object') AS setAside`;

/** The rows of the documents kept a row per record, in their own tables of the same database. */
class SqliteRows implements RowStore {
  constructor(
    private readonly bridge: SqlBridge,
    private readonly db: string,
  ) {}

  async read(table: string, lists: readonly string[]): Promise<Map<string, unknown[]>> {
    const out = new Map<string, unknown[]>();
    // Each list comes as one JSON text joined in SQLite: one parse per list instead of one per row.
    for (let at = 0; at < lists.length; at += 500) {
      const part = lists.slice(at, at + 500);
      const marks = part.map((_, i) => `$${i + 1}`).join(', ');
      const rows = await this.bridge.select<{ list: string; seqs: string; items: string }>(
        this.db,
        `SELECT list, group_concat(seq) AS seqs, '[' || group_concat(body, ',') || ']' AS items
           FROM (SELECT list, seq, body FROM ${table} WHERE list IN (${marks}) ORDER BY list, seq) GROUP BY list`,
        part,
      );
      for (const row of rows) out.set(String(row.list), inOrder(String(row.seqs), JSON.parse(String(row.items)) as unknown[]));
    }
    return out;
  }

  /** Found in the table's index of its ids as numbers, not by reading every row. */
  async largestId(table: string): Promise<number> {
    const [row] = await this.bridge.select<{ top: unknown }>(this.db, `SELECT max(CAST(id AS REAL)) AS top FROM ${table}`, []);
    const top = Number(row?.top ?? 0);
    return Number.isFinite(top) && top > 0 ? top : 0;
  }

  async write(doc: RowDocument, edits: readonly ListEdit[], options: { replace?: boolean } = {}): Promise<void> {
    const statements: SqlStatement[] = [];
    if (options.replace) statements.push({ query: `DELETE FROM ${doc.table} WHERE ${OF_DOCUMENT}`, values: [doc.key] });
    for (const edit of edits) {
      if (!options.replace) {
        statements.push({ query: `DELETE FROM ${doc.table} WHERE list = $1 AND seq >= $2`, values: [edit.list, edit.length] });
      }
      for (let at = 0; at < edit.put.length; at += ROWS_PER_INSERT) {
        const part = edit.put.slice(at, at + ROWS_PER_INSERT);
        const values: SqlValue[] = [];
        const tuples = part.map((row, i) => {
          values.push(edit.list, row.seq, row.id, row.body);
          return `($${4 * i + 1}, $${4 * i + 2}, $${4 * i + 3}, $${4 * i + 4})`;
        });
        statements.push({
          query: `INSERT INTO ${doc.table} (list, seq, id, body) VALUES ${tuples.join(', ')}
                    ON CONFLICT (list, seq) DO UPDATE SET id = excluded.id, body = excluded.body`,
          values,
        });
      }
    }
    statements.push({ query: 'DELETE FROM kv WHERE key = $1', values: [doc.key] });
    await this.bridge.executeBatch(this.db, statements);
  }

  /** The move runs inside SQLite: the document never crosses the bridge, and is parsed a few times. */
  async split(doc: RowDocument): Promise<SplitResult> {
    const [found] = await this.bridge.select<{ kind: unknown }>(this.db, `SELECT ${KIND} AS kind FROM kv WHERE key = $1`, [doc.key]);
    if (!found || Number(found.kind) === 2) return splitResult('none');
    if (Number(found.kind) !== 1) return splitResult('refused');
    // Every step is given the same two values, $1 the key and $2 the nested field.
    const values = [doc.key, doc.nested];
    // Only the page writes this document, and not while it moves it: the counts hold for the move.
    const [fit] = await this.bridge.select<{ renamed: unknown; setAside: unknown }>(this.db, FIT_COUNTS, values);
    try {
      await this.bridge.executeBatch(
        this.db,
        MOVE_STEPS(doc.table).map((query) => ({ query, values })),
      );
    } catch (error) {
      if (String(error instanceof Error ? error.message : error).includes(SHAPE_CHECK)) return splitResult('refused');
      throw error;
    }
    return splitResult('moved', Number(fit?.renamed ?? 0), Number(fit?.setAside ?? 0));
  }
}

/** The records of a list in the order of their positions (SQLite joins them in that order in practice). */
function inOrder(seqs: string, items: unknown[]): unknown[] {
  const order = seqs.split(',').map(Number);
  if (order.every((n, i) => i === 0 || order[i - 1] < n)) return items;
  return order.map((seq, i) => [seq, items[i]] as const).sort((a, b) => a[0] - b[0]).map(([, item]) => item);
}

export class SqliteRepo implements KvRepo {
  readonly rows: RowStore;

  private constructor(
    private readonly bridge: SqlBridge,
    private readonly db: string,
  ) {
    this.rows = new SqliteRows(bridge, db);
  }

  /** Opens "sqlite:nolt.db" through the bridge (loaded on first use) and creates the schema. */
  static async open(bridge?: SqlBridge): Promise<SqliteRepo> {
    const sql = bridge ?? (await import('./sqlBridge')).createShellSqlBridge();
    const db = await sql.load(DATABASE_URL);
    return SqliteRepo.attach(sql, db);
  }

  /**
   * Runs the schema statements in order, on an open connection, in one call: one round trip over
   * the bridge instead of one per statement, ahead of the first store's read.
   */
  static async attach(bridge: SqlBridge, db: string): Promise<SqliteRepo> {
    await bridge.executeBatch(
      db,
      [...SCHEMA_STATEMENTS, WIPE_MARK_SCHEMA].map((query) => ({ query, values: [] })),
    );
    return new SqliteRepo(bridge, db);
  }

  async get(key: string): Promise<unknown> {
    const rows = await this.bridge.select<{ value: unknown }>(this.db, SELECT_VALUE, [key]);
    if (rows.length === 0) {
      const doc = rowDocument(key);
      return doc ? assembleDocument(this.rows, doc) : null;
    }
    const text = rows[0].value;
    try {
      return JSON.parse(String(text));
    } catch (cause) {
      throw new Error(`kv 里 ${key} 的值不是合法 JSON`, { cause });
    }
  }

  async set(key: string, value: unknown): Promise<void> {
    await this.bridge.execute(this.db, UPSERT, [key, toJsonText(key, value)]);
  }

  async setMany(entries: readonly KvEntry[]): Promise<void> {
    if (entries.length === 0) return;
    const statements = entries.map(([key, value]) => ({ query: UPSERT, values: [key, toJsonText(key, value)] }));
    await this.bridge.executeBatch(this.db, statements);
  }

  /** Empties every table in one transaction: all of it goes, or nothing does. */
  async clear(): Promise<void> {
    await this.bridge.executeBatch(
      this.db,
      TABLES.map((table) => ({ query: `DELETE FROM ${table}`, values: [] })),
    );
  }

  async markWipe(): Promise<void> {
    await this.bridge.execute(this.db, 'INSERT OR REPLACE INTO wipe_mark (id, since) VALUES (1, $1)', [Date.now()]);
  }

  async wipeMarked(): Promise<boolean> {
    return (await this.bridge.select(this.db, 'SELECT 1 AS marked FROM wipe_mark', [])).length > 0;
  }

  async unmarkWipe(): Promise<void> {
    await this.bridge.execute(this.db, 'DELETE FROM wipe_mark', []);
  }

  /**
   * The SQLite the host links (Debian's, secure delete on) overwrites deleted rows in the file, but the
   * write-ahead log keeps the earlier pages until a checkpoint: this one folds the log into the
   * file and cuts it to nothing.
   */
  async compact(): Promise<void> {
    const [outcome] = await this.bridge.select<{ busy: unknown }>(this.db, 'PRAGMA wal_checkpoint(TRUNCATE)', []);
    if (outcome && Number(outcome.busy) !== 0) throw new Error('数据库日志没能清空:另一个连接正在读写');
  }

  async saveDocument(name: string, parts: readonly DocumentPart[]): Promise<{ path: string; bytes: number } | { fallback: string }> {
    // A bridge without the host's writer (the tests' command-line one) leaves it to the page.
    if (!this.bridge.saveDocument) return { fallback: '' };
    // A document kept as rows is put together by the host from its rows, as the page would.
    const laid = parts.map((part) => {
      const doc = typeof part === 'string' ? undefined : rowDocument(part.key);
      return doc && typeof part !== 'string' ? { ...part, rows: { table: doc.table, nested: doc.nested } } : part;
    });
    return (await this.bridge.saveDocument(this.db, name, laid)) as { path: string; bytes: number } | { fallback: string };
  }

  async listMembers(key: string, member: string): Promise<{ type: string; items: [string, string | null, unknown][] | null } | null> {
    const rows = await this.bridge.select<{ type: unknown; items: unknown }>(this.db, SELECT_MEMBERS, [key, member]);
    const doc = rowDocument(key);
    if (rows.length === 0 && doc && member !== doc.nested) {
      // The records' own fields are in the outer list's rows; their nested lists need not be read.
      const outer = (await this.rows.read(doc.table, [doc.key])).get(doc.key);
      if (!outer) return null;
      return {
        type: 'array',
        items: outer.map((record) => {
          const own = record as Record<string, unknown>;
          return ['object', member in own ? jsonType(own[member]) : null, own[member] ?? null];
        }),
      };
    }
    if (rows.length === 0) {
      const value = doc ? await this.get(key) : null;
      if (value === null) return null;
      const items = Array.isArray(value)
        ? value.map((e): [string, string | null, unknown] => {
            const own = jsonType(e) === 'object' ? (e as Record<string, unknown>) : null;
            return [jsonType(e), own && member in own ? jsonType(own[member]) : null, own?.[member] ?? null];
          })
        : null;
      return { type: jsonType(value), items };
    }
    const { type, items } = rows[0];
    return { type: String(type), items: typeof items === 'string' ? (JSON.parse(items) as [string, string | null, unknown][]) : null };
  }

  async keys(): Promise<string[]> {
    const rows = await this.bridge.select<{ key: unknown }>(this.db, SELECT_KEYS, []);
    return withRowKeys(
      rows.map((row) => String(row.key)),
      this.rows,
    );
  }
}
