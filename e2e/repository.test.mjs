// The page's key-value repository in the real app, against the host's SQL bridge: the same
// repository modules the pages use, put into the running main and mini pages, writing the real
// "nolt.db" in the app's data folder, which the test reads back with the sqlite3 program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { buildRepoProbe } from '../ui/e2e/probe/build.mjs';
import { launchApp, stopApp } from './lib/app.mjs';
import { sqlite } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';

let app;
let dbFile;

const sql = (statement) => sqlite(dbFile, statement);

// Runs an async body in a window with the probe's modules in scope as P; gives its value, or
// {error} with the rejection's message.
function inPage(label, body) {
  return app.inAsync(
    label,
    `const done = arguments[arguments.length - 1];
     const P = window.__noltRepoProbe;
     (async () => { ${body} })().then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
  );
}

before(async () => {
  const probe = await buildRepoProbe();
  app = await launchApp();
  dbFile = join(app.home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'nolt.db');
  for (const label of ['main', 'mini']) {
    await waitFor(() => app.in(label, "return document.readyState === 'complete'"), { what: `${label} page` });
    await app.in(label, probe + '\nreturn true;');
    assert.equal(await app.in(label, 'return typeof window.__noltRepoProbe'), 'object');
  }
});

after(() => stopApp(app));

test('opening creates nolt.db in the data folder, in WAL mode, with the eight tables in order, the chat history\'s rows after them and last the mark of a wipe under way', async () => {
  const opened = await inPage('main', `
    const repo = await P.openRepo();
    return { sqlite: (repo.inner ?? repo) instanceof P.SqliteRepo, shared: repo === await P.openRepo(), tables: P.TABLES };`);
  assert.deepEqual(opened.value, {
    sqlite: true,
    shared: true,
    tables: ['kv', 'conversations', 'messages', 'events', 'todos', 'reminders', 'memory_facts', 'settings', 'chat_rows'],
  });
  assert.ok(existsSync(dbFile), 'nolt.db in the data folder');
  assert.ok(existsSync(dbFile + '-wal'), 'the write-ahead log beside it');
  assert.equal(sql('PRAGMA journal_mode;'), 'wal');
  assert.equal(sql("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid);"),
    [...opened.value.tables, 'wipe_mark'].join(','));
  assert.equal(sql("SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || pk, ',') FROM pragma_table_info('kv');"),
    'key:TEXT:0:1,value:TEXT:1:0');
});

test('documents round-trip, keys come in bytewise order and a key keeps one row', async () => {
  const result = await inPage('main', `
    const repo = await P.openRepo();
    await repo.set('sync:clock', { n: 3 });
    await repo.set('prefs', { nickname: '小林' });
    await repo.set('events', [{ id: 'i1', title: '周会 "周五"' }]);
    await repo.set('prefs', { nickname: '阿青' });
    await repo.set('sync:alice', null);
    return { prefs: await repo.get('prefs'), events: await repo.get('events'), forgotten: await repo.get('sync:alice'),
             missing: await repo.get('never'), keys: await repo.keys() };`);
  // The page's own stores save their documents too, so only the order and these four keys are ours to check.
  const { keys, ...documents } = result.value;
  assert.deepEqual(documents, {
    prefs: { nickname: '阿青' },
    events: [{ id: 'i1', title: '周会 "周五"' }],
    forgotten: null,
    missing: null,
  });
  assert.deepEqual(keys, [...keys].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))));
  assert.deepEqual(keys.filter((k) => ['events', 'prefs', 'sync:alice', 'sync:clock'].includes(k)),
    ['events', 'prefs', 'sync:alice', 'sync:clock']);
  assert.equal(sql("SELECT count(*) || ' ' || max(value) FROM kv WHERE key = 'prefs';"), '1 {"nickname":"阿青"}');
});

test('the mini window opens its own repository over the same file', async () => {
  const result = await inPage('mini', `
    const repo = await P.openRepo();
    return { sqlite: (repo.inner ?? repo) instanceof P.SqliteRepo, prefs: await repo.get('prefs') };`);
  assert.deepEqual(result.value, { sqlite: true, prefs: { nickname: '阿青' } });
});

test('a row that is not valid JSON makes its read fail, naming the key', async () => {
  sql(`INSERT INTO kv (key, value) VALUES ('todos', '[{"id":') ON CONFLICT(key) DO UPDATE SET value = excluded.value;`);
  const result = await inPage('main', `return await (await P.openRepo()).get('todos');`);
  assert.deepEqual(result, { error: 'kv 里 todos 的值不是合法 JSON' });
});

test('documents saved together are all-or-nothing: a failure on the second key keeps the first as it was', async () => {
  const seeded = await inPage('main', `
    const repo = await P.openRepo();
    await repo.set('todos', [{ id: 'i1' }]);
    await repo.set('trash', []);
    return true;`);
  assert.deepEqual(seeded, { value: true });
  // A trigger stands in for whatever stops a write half-way (a full disk, a crash).
  sql("CREATE TRIGGER e2e_fail_trash BEFORE UPDATE ON kv WHEN NEW.key = 'trash' BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  const failed = await inPage('main', `
    const repo = await P.openRepo();
    await repo.setMany([['todos', []], ['trash', [{ id: 'i1' }]]]);
    return 'saved';`);
  assert.match(failed.error ?? '', /disk full/);
  assert.equal(sql("SELECT value FROM kv WHERE key = 'todos';"), '[{"id":"i1"}]');
  assert.equal(sql("SELECT value FROM kv WHERE key = 'trash';"), '[]');

  sql('DROP TRIGGER e2e_fail_trash;');
  const saved = await inPage('main', `
    const repo = await P.openRepo();
    await repo.setMany([['todos', []], ['trash', [{ id: 'i1' }]]]);
    return [await repo.get('todos'), await repo.get('trash')];`);
  assert.deepEqual(saved.value, [[], [{ id: 'i1' }]]);
});

test('clear empties kv, the seven typed tables and the chat history\'s rows', async () => {
  sql("INSERT INTO todos (id, title) VALUES ('t1', 'x'); INSERT INTO settings (key, value) VALUES ('k', 'v'); INSERT INTO chat_rows (list, seq, id, body) VALUES ('probe', 0, 'p1', '{}');");
  const cleared = await inPage('main', `
    const repo = await P.openRepo();
    await repo.clear();
    return await repo.keys();`);
  assert.deepEqual(cleared.value, []);
  const tables = ['kv', 'conversations', 'messages', 'events', 'todos', 'reminders', 'memory_facts', 'settings', 'chat_rows'];
  const counts = sql(tables.map((t) => `SELECT '${t}=' || count(*) FROM ${t}`).join(' UNION ALL ') + ';').split('\n');
  assert.deepEqual(counts, tables.map((t) => `${t}=0`));
});
