// The database schema, created by the interface itself on every open (each statement is
// idempotent). kv holds one JSON document per key; chat_rows holds the chat history a row per
// conversation and per message (see rows.ts). The typed tables are declared so that clearing the
// database empties them with everything else.

export const SCHEMA = `
CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS conversations (id TEXT PRIMARY KEY, title TEXT, created_at INTEGER, updated_at INTEGER, archived INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY, conversation_id TEXT, role TEXT, content TEXT, task_type TEXT, created_at INTEGER);
CREATE TABLE IF NOT EXISTS events (id TEXT PRIMARY KEY, title TEXT, start_at INTEGER, end_at INTEGER, location TEXT, note TEXT, rrule TEXT, remind_before_min INTEGER, created_at INTEGER, updated_at INTEGER, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS todos (id TEXT PRIMARY KEY, title TEXT, due_at INTEGER, priority TEXT, status TEXT, note TEXT, created_at INTEGER, completed_at INTEGER, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS reminders (id TEXT PRIMARY KEY, kind TEXT, ref_id TEXT, rrule TEXT, next_fire_at INTEGER, state TEXT, snooze_until INTEGER, created_at INTEGER);
CREATE TABLE IF NOT EXISTS memory_facts (id TEXT PRIMARY KEY, category TEXT, content TEXT, source_msg_id TEXT, confidence REAL, created_at INTEGER, updated_at INTEGER, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS chat_rows (list TEXT NOT NULL, seq INTEGER NOT NULL, id TEXT, body TEXT NOT NULL, PRIMARY KEY (list, seq));
CREATE INDEX IF NOT EXISTS chat_rows_id ON chat_rows (CAST(id AS REAL));
`;

export const SCHEMA_STATEMENTS: readonly string[] = SCHEMA.split(';')
  .map((piece) => piece.trim())
  .filter((piece) => piece.length > 0);

const TABLE_PREFIX = 'CREATE TABLE IF NOT EXISTS ';

/** The table names in schema order, read from the schema text so a new table is cleared too. */
export const TABLES: readonly string[] = SCHEMA_STATEMENTS.filter((statement) =>
  statement.startsWith(TABLE_PREFIX),
).map((statement) => statement.slice(TABLE_PREFIX.length).split(/[\s(]/, 1)[0]);

/**
 * The mark of a wipe under way: one row while a wipe runs. Not part of SCHEMA, so clearing the
 * database leaves it standing until the wipe's last step removes it.
 */
export const WIPE_MARK_SCHEMA = 'CREATE TABLE IF NOT EXISTS wipe_mark (id INTEGER PRIMARY KEY CHECK (id = 1), since INTEGER NOT NULL)';
