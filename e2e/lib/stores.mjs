// The record stores of the running app, reached through the hooks the page exposes only under
// --automation, and their documents in the app's database, read with the sqlite3 program.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { START_TIMEOUT_MS, waitFor } from './webdriver.mjs';

export function dbFile(home) {
  return join(home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'nolt.db');
}

/**
 * Runs SQL on a database file with the sqlite3 program and gives its trimmed output. A statement
 * waits up to 5 s for a write of the running app to finish instead of failing at once with
 * "database is locked". `quiet` drops the program's complaints (a poll before the page has made
 * the schema).
 */
export function sqlite(file, statement, { quiet = false } = {}) {
  return execFileSync('sqlite3', ['-bail', '-cmd', '.timeout 5000', file], {
    input: statement,
    encoding: 'utf8',
    stdio: ['pipe', 'pipe', quiet ? 'ignore' : 'pipe'],
  }).trim();
}

/**
 * Writes kv documents (key → value) into the app's database before its first start, the way the
 * app stores them, over any the home already holds; gives the database's path.
 */
export function seedKv(home, docs) {
  const file = dbFile(home);
  mkdirSync(join(file, '..'), { recursive: true, mode: 0o700 });
  const rows = Object.entries(docs).map(([key, value]) => `('${key}', '${JSON.stringify(value).replaceAll("'", "''")}')`);
  sqlite(file, `CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL); INSERT OR REPLACE INTO kv VALUES ${rows.join(', ')};`);
  return file;
}

// The chat history is kept a row per conversation and a row per message; read whole, it is the one
// "sessions" document it was before, put together here by SQLite.
const CHAT_HISTORY = `select case when exists (select 1 from chat_rows where list = 'sessions') then '[' || group_concat(doc, ',') || ']' end from (
  select json_set(s.body, '$.messages', json(coalesce((select '[' || group_concat(body, ',') || ']' from
    (select body from chat_rows m where m.list = 'sessions/' || s.id order by m.seq)), '[]'))) as doc
  from chat_rows s where s.list = 'sessions' order by s.seq)`;

/** The text of a stored document: its kv row, or for the chat history its rows put together. */
function documentText(file, key, quiet) {
  const text = sqlite(file, `select value from kv where key = '${key}'`, { quiet });
  if (text || key !== 'sessions') return text;
  try {
    return sqlite(file, CHAT_HISTORY, { quiet });
  } catch (error) {
    if (quiet) return '';
    throw error;
  }
}

/** A kv document that holds a list, read from a database file; [] when the key is absent. */
export function kvListIn(file, key, { quiet = false } = {}) {
  const text = documentText(file, key, quiet);
  return text ? JSON.parse(text) : [];
}

/** One kv document parsed, or undefined when the key is absent. */
export function kv(home, key) {
  const text = documentText(dbFile(home), key, true);
  return text ? JSON.parse(text) : undefined;
}

/** Runs `body` in the main page with `stores` bound to the exposed stores; returns its value. */
export function inStores(app, body, args = []) {
  return app.in('main', `const stores = window.__noltStores; ${body}`, args);
}

/**
 * Waits until the main page's stores named have read their documents; a timeout says which had
 * not, or that the page lent no stores at all.
 */
export async function waitHydrated(app, names = ['chat', 'memory', 'goals', 'focus']) {
  let unread = null;
  await waitFor(
    async () => {
      unread = await inStores(app, 'return stores ? arguments[0].filter((n) => !stores[n]?.getState().hydrated) : null', [names]);
      return Array.isArray(unread) && unread.length === 0;
    },
    { what: 'the stores hydrated', timeoutMs: START_TIMEOUT_MS },
  ).catch((error) => {
    throw new Error(`${error.message}; ${unread ? `not read: ${unread.join(', ')}` : 'no stores lent by the page'}`);
  });
}

/** Waits for the attachment collector's pass at start, which a test that writes files must not meet. */
export async function waitCollectorStarted(app) {
  await waitFor(() => app.in('main', 'return window.__noltCollectorReady === true'), {
    what: 'the collector started',
    timeoutMs: START_TIMEOUT_MS,
  });
}

/** Clicks, as the user does, the action of the toast whose text is given. */
export async function clickToastAction(app, text, label) {
  const id = await waitFor(
    () =>
      app.in(
        'main',
        `const card = [...document.querySelectorAll('[data-toast-id]')].find((c) => c.querySelector('[data-toast-text]').firstChild.textContent === arguments[0]);
         return card ? card.getAttribute('data-toast-id') : null;`,
        [text],
      ),
    { what: `the toast ${text}` },
  );
  const buttons = await app.in('main', `return [...document.querySelectorAll('[data-toast-id="${id}"] button')].map((b) => b.textContent)`);
  const index = buttons.indexOf(label);
  if (index < 0) throw new Error(`no ${label} on the toast ${text}: ${buttons}`);
  const element = await app.session.findElement(`[data-toast-id="${id}"] button:nth-of-type(${index + 1})`);
  await app.session.click(element);
}
