// A wipe of all data cut short by the app's end. The test build holds the wipe right after a
// chosen step, the app is killed there, and the next start must finish the wipe before it reads
// anything: nothing of the wiped data comes back, no token stays in the keyring, no attachment row
// names a file that is gone, and the wiped text is in neither the database file nor its log.
// While the wipe is held, what is on disk is already never half: no token without the data, no
// attachment row without its file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { confirmClearAll, launchApp, startApp, stopApp, variantBinary } from './lib/app.mjs';
import { startSecretService } from './lib/secret_service.mjs';
import { dbFile, inStores, kv, sqlite, waitCollectorStarted, waitHydrated } from './lib/stores.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';

const TITLE = '清除前记下的看牙医病历号';
const FACT = '清除前记住的过敏药名';
const STORES = ['schedule', 'memory', 'attachments'];

// The steps the wipe is held after, in its order, and what is on disk at that moment.
const KILL_POINTS = [
  { after: 'mark', tokens: true, records: true, files: 3 },
  { after: 'keyring', tokens: false, records: true, files: 3 },
  { after: 'database', tokens: false, records: false, files: 3 },
  { after: 'files', tokens: false, records: false, files: 0 },
];

let keyring;

before(async () => {
  keyring = await startSecretService();
});

after(() => keyring?.stop());

const invoke = (app, name, args) =>
  app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     window.__NOLT_INTERNALS__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    [name, args],
  );

const attachmentsDir = (home) => join(home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'attachments');
const filesOn = (home) => (existsSync(attachmentsDir(home)) ? readdirSync(attachmentsDir(home)) : []);
const tokensHeld = () => Object.keys(keyring.secrets()).filter((key) => key === 'nolt_token' || key === 'nolt_refresh');

/** What the user keeps before the wipe: a to-do with three attached files, a fact, both tokens, layout items. */
async function fillHome(app) {
  await waitHydrated(app, STORES);
  await waitCollectorStarted(app);
  const id = await inStores(app, `return stores.schedule.getState().addDraft({ kind: 'todo', title: arguments[0] })`, [TITLE]);
  await inStores(app, 'stores.memory.getState().add(arguments[0]); return true', [FACT]);
  for (const n of [1, 2, 3]) {
    const added = await app.inAsync(
      'main',
      `const done = arguments[arguments.length - 1];
       const bytes = new TextEncoder().encode(arguments[1]);
       window.__noltStores.attachments.getState()
         .add({ kind: 'todo', id: arguments[0] }, { name: 'note.txt', size: bytes.length, type: 'text/plain', arrayBuffer: async () => bytes.buffer })
         .then((r) => done(r.ok), (e) => done(String(e)));`,
      [id, `${TITLE} 附件 ${n}`],
    );
    assert.equal(added, true);
  }
  for (const [key, value] of [['nolt_token', 'tok-before-wipe'], ['nolt_refresh', 'ref-before-wipe']]) {
    assert.deepEqual(await invoke(app, 'plugin:secrets|set', { key, value }), { value: null });
  }
  await app.in('main', `localStorage.setItem('nolt:schedulePane', 'list'); localStorage.setItem('nolt_first_use_done', '1'); return true`);
  await waitFor(() => (kv(app.home, 'todos') ?? []).some((t) => t.title === TITLE) && (kv(app.home, 'attachments') ?? []).length === 3, {
    what: 'the to-do and its attachments stored',
  });
  assert.deepEqual(tokensHeld().sort(), ['nolt_refresh', 'nolt_token']);
}

async function startWipe(app, step) {
  await app.in('main', 'window.__noltWipeHoldAt = arguments[0]; return true', [step]);
  await confirmClearAll(app);
  await waitFor(() => app.in('main', 'return window.__noltWipeHeldAt === arguments[0]', [step]), { what: `the wipe held after ${step}` });
}

function killNow(app) {
  const pid = app.pid();
  assert.ok(pid, 'the app is running');
  process.kill(pid, 'SIGKILL');
}

const fileHolds = (file, text) => existsSync(file) && readFileSync(file).includes(Buffer.from(text));

for (const point of KILL_POINTS) {
  test(`killed after the wipe's ${point.after} step, the next start finishes the wipe`, async () => {
    let app = await launchApp({ binary: variantBinary });
    const home = app.home;
    try {
      await fillHome(app);
      await startWipe(app, point.after);

      // On disk while the wipe is held: the state of this step, and nothing half.
      const rows = kv(home, 'attachments') ?? [];
      const records = (kv(home, 'todos') ?? []).some((t) => t.title === TITLE);
      assert.deepEqual(
        { tokens: tokensHeld().length === 2, records, files: filesOn(home).length },
        { tokens: point.tokens, records: point.records, files: point.files },
      );
      if (tokensHeld().length > 0) assert.ok(records, 'a token without the data');
      for (const row of rows) assert.ok(filesOn(home).includes(row.id), `attachment row ${row.id} without its file`);

      killNow(app);
      await app.stop();
      app = await startApp(home, { binary: variantBinary, fresh: true });
      await waitHydrated(app, STORES);

      assert.deepEqual(
        await inStores(
          app,
          `return { todos: stores.schedule.getState().todos.length, facts: stores.memory.getState().facts.length,
                    attachments: stores.attachments.getState().items.length }`,
        ),
        { todos: 0, facts: 0, attachments: 0 },
      );
      assert.deepEqual(filesOn(home), []);
      assert.deepEqual(tokensHeld(), []);
      const items = await app.in('main', 'return Object.keys(localStorage).filter((k) => k === "nolt:schedulePane" || k === "nolt_first_use_done")');
      assert.deepEqual(items, []);
      assert.equal(sqlite(dbFile(home), 'select count(*) from wipe_mark'), '0');
      const db = dbFile(home);
      for (const file of [db, `${db}-wal`]) {
        for (const text of [TITLE, FACT]) assert.equal(fileHolds(file, text), false, `${file} still holds ${text}`);
      }
      // The mini window waited for the wipe and loaded again: it answers like any mini window.
      await waitFor(() => app.in('mini', 'return document.readyState === "complete" && !!document.querySelector("input")'), {
        what: 'the mini window loaded after the wipe',
        timeoutMs: START_TIMEOUT_MS,
      });
    } finally {
      await stopApp(app, home);
    }
  });
}
