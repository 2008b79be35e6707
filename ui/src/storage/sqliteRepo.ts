// The repository inside the desktop shell: documents in the table kv of "nolt.db", reached
// through the shell's SQL bridge. Errors of the bridge reach the caller unchanged; each store
// decides what a failed read or write means for it.
import { type KvEntry, type KvRepo, toJsonText } from './kvRepo';
import { SCHEMA_STATEMENTS, TABLES } from './schema';
import type { SqlBridge } from './sqlBridge';

export const DATABASE_URL = 'sqlite:nolt.db';

const SELECT_VALUE = 'SELECT value FROM kv WHERE key = $1';
const UPSERT = 'INSERT INTO kv (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2';
const SELECT_KEYS = 'SELECT key FROM kv ORDER BY key';

export class SqliteRepo implements KvRepo {
  private constructor(
    private readonly bridge: SqlBridge,
    private readonly db: string,
  ) {}

  /** Opens "sqlite:nolt.db" through the bridge (loaded on first use) and creates the schema. */
  static async open(bridge?: SqlBridge): Promise<SqliteRepo> {
    const sql = bridge ?? (await import('./sqlBridge')).createShellSqlBridge();
    const db = await sql.load(DATABASE_URL);
    return SqliteRepo.attach(sql, db);
  }

  /** Runs the schema statements one by one, in order, on an open connection. */
  static async attach(bridge: SqlBridge, db: string): Promise<SqliteRepo> {
    for (const statement of SCHEMA_STATEMENTS) await bridge.execute(db, statement, []);
    return new SqliteRepo(bridge, db);
  }

  async get(key: string): Promise<unknown> {
    const rows = await this.bridge.select<{ value: unknown }>(this.db, SELECT_VALUE, [key]);
    if (rows.length === 0) return null;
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

  /**
   * The SQLite the host links (Debian's, secure delete on) overwrites deleted rows in the file, but the
   * write-ahead log keeps the earlier pages until a checkpoint: this one folds the log into the
   * file and cuts it to nothing.
   */
  async compact(): Promise<void> {
    const [outcome] = await this.bridge.select<{ busy: unknown }>(this.db, 'PRAGMA wal_checkpoint(TRUNCATE)', []);
    if (outcome && Number(outcome.busy) !== 0) throw new Error('数据库日志没能清空:另一个连接正在读写');
  }

  async keys(): Promise<string[]> {
    const rows = await this.bridge.select<{ key: unknown }>(this.db, SELECT_KEYS, []);
    return rows.map((row) => String(row.key));
  }
}
