// A SQL bridge for tests that runs real SQLite through Debian's sqlite3 program, one process per
// call, with parameters bound (never pasted into the statement). The host's bridge runs the same
// statements on its own connection; this lets the repository's SQL be checked without it.
import { execFileSync } from 'node:child_process';
import type { SqlBridge, SqlStatement, SqlValue } from './sqlBridge';

function literal(value: SqlValue): string {
  if (value === null) return 'NULL';
  if (typeof value === 'number') return String(value);
  if (typeof value === 'boolean') return value ? '1' : '0';
  return `"CAST(X'${Buffer.from(value, 'utf8').toString('hex')}' AS TEXT)"`;
}

function script(statements: readonly SqlStatement[], transaction: boolean): string {
  const lines = ['.mode json', '.parameter init'];
  if (transaction) lines.push('BEGIN IMMEDIATE;');
  for (const { query, values } of statements) {
    lines.push('.parameter clear');
    values.forEach((value, i) => lines.push(`.parameter set $${i + 1} ${literal(value)}`));
    lines.push(query.trim().replace(/;?$/, ';'));
  }
  if (transaction) lines.push('COMMIT;');
  return lines.join('\n') + '\n';
}

export function cliSqlBridge(file: string): SqlBridge & { run(sql: string): string } {
  const run = (input: string) => {
    try {
      return execFileSync('sqlite3', ['-bail', file], { input, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
    } catch (error) {
      throw String((error as { stderr?: string }).stderr ?? error).trim();
    }
  };
  return {
    run,
    async load() {
      run('PRAGMA journal_mode=WAL;\n');
      return 'sqlite:nolt.db';
    },
    async execute(_db, query, values) {
      run(script([{ query, values }], false));
      return { rowsAffected: 0, lastInsertId: null };
    },
    async select<Row>(_db: string, query: string, values: SqlValue[]) {
      const out = run(script([{ query, values }], false)).trim();
      return (out ? JSON.parse(out) : []) as Row[];
    },
    async executeBatch(_db, statements) {
      run(script(statements, true));
    },
    async close() {},
  };
}
