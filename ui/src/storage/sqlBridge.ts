// The page side of the shell's SQL bridge. Loaded only when the repository opens inside the
// shell, so a plain browser never loads it.
import { requireInternals } from '../platform/internals';

export type SqlValue = string | number | boolean | null;

export interface SqlStatement {
  query: string;
  values: SqlValue[];
}

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number | null;
}

export interface SqlBridge {
  load(url: string): Promise<string>;
  execute(db: string, query: string, values: SqlValue[]): Promise<ExecuteResult>;
  select<Row = Record<string, unknown>>(db: string, query: string, values: SqlValue[]): Promise<Row[]>;
  /** Runs every statement in one transaction: all of them take effect or none does. */
  executeBatch(db: string, statements: readonly SqlStatement[]): Promise<void>;
  close(db: string): Promise<void>;
  /** The export's document written by the host into the download folder (see KvRepo.saveDocument). */
  saveDocument?(
    db: string,
    name: string,
    parts: readonly (string | { key: string; depth: number; rows?: { table: string; nested: string } })[],
  ): Promise<unknown>;
}

function toExecuteResult(reply: unknown): ExecuteResult {
  if (Array.isArray(reply)) {
    return { rowsAffected: Number(reply[0] ?? 0), lastInsertId: reply[1] == null ? null : Number(reply[1]) };
  }
  if (reply && typeof reply === 'object') {
    const r = reply as { rowsAffected?: unknown; lastInsertId?: unknown };
    return { rowsAffected: Number(r.rowsAffected ?? 0), lastInsertId: r.lastInsertId == null ? null : Number(r.lastInsertId) };
  }
  return { rowsAffected: 0, lastInsertId: null };
}

export function createShellSqlBridge(): SqlBridge {
  const internals = requireInternals();
  return {
    async load(url) {
      const handle = await internals.invoke('plugin:sql|load', { db: url });
      return typeof handle === 'string' ? handle : url;
    },
    async execute(db, query, values) {
      return toExecuteResult(await internals.invoke('plugin:sql|execute', { db, query, values }));
    },
    async select<Row>(db: string, query: string, values: SqlValue[]) {
      const rows = await internals.invoke('plugin:sql|select', { db, query, values });
      return (Array.isArray(rows) ? rows : []) as Row[];
    },
    async executeBatch(db, statements) {
      await internals.invoke('plugin:sql|execute_batch', {
        db,
        statements: statements.map(({ query, values }) => ({ query, values })),
      });
    },
    async close(db) {
      await internals.invoke('plugin:sql|close', { db });
    },
    async saveDocument(db, name, parts) {
      return internals.invoke('plugin:sql|save_document', { db, name, parts });
    },
  };
}
