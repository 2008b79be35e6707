// The settings screen in the real app: the data export writes its three files into the desktop's
// download folder, matching the database, and a new global hotkey recorded on the general page
// takes over from Alt+Space at once (or, when another program holds it, leaves Alt+Space working
// and says so), and a wipe leaves the database, the attachments, the keyring and both windows empty
// and the host's hotkey back at Alt+Space.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, stopApp } from './lib/app.mjs';
import { dbFile, inStores, kv, sqlite, waitCollectorStarted, waitHydrated } from './lib/stores.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';
import { focusedTopLevel, holdKeys, windowByName, windowsByName, xdo, xwin } from './lib/x11.mjs';

let app;
let downloads;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  app = await launchApp({
    prepare: (home) => {
      // The desktop's own record of the user's folders names where downloads go.
      downloads = join(home.root, '我的下载');
      mkdirSync(downloads);
      writeFileSync(join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    },
  });
  await waitHydrated(app, ['chat', 'schedule', 'attachments']);
  // Attachments are written below: the collector's pass at start must be over first.
  await waitCollectorStarted(app);
});

after(() => stopApp(app));

async function openSection(key) {
  await app.session.switchTo(app.windows.main);
  await app.session.click(await app.session.findElement('[data-testid="rail-settings"]'));
  await app.session.click(await app.session.findElement(`nav [data-section="${key}"]`));
  await waitFor(() => app.in('main', `return !!document.querySelector('[data-testid="settings-page"][data-section="${key}"]')`), {
    what: `the ${key} page`,
  });
}

const toastTexts = () => app.in('main', `return [...document.querySelectorAll('[data-toast-text]')].map((t) => t.firstChild.textContent)`);

async function clickExport() {
  await app.session.switchTo(app.windows.main);
  await app.session.click(await app.session.findElement('[data-testid="export-data"]'));
}

const filesIn = (dir) => readdirSync(dir).sort();

test('the export writes JSON, calendar and attachments into the download folder, matching the database', async () => {
  const seeded = await app.inAsync(
    'main',
    `const done = arguments[arguments.length - 1];
     const stores = window.__noltStores;
     const schedule = stores.schedule.getState();
     const start = new Date(Date.now() + 86400000).toISOString();
     schedule.addDraft({ kind: 'event', title: '周会', startAt: start, remindBeforeMin: 10, repeat: 'weekly' });
     schedule.addDraft({ kind: 'event', title: '看牙医', startAt: start, location: '口腔医院' });
     const todoId = schedule.addDraft({ kind: 'todo', title: '写周报', priority: 'high' });
     const chat = stores.chat.getState();
     chat.renameSession(chat.activeId, '周末计划');
     chat.pushUiBatch('周六上午去爬山,下午读书。', []);
     const file = (name, text) => {
       const bytes = new TextEncoder().encode(text);
       return { name, size: bytes.length, type: 'text/plain', arrayBuffer: async () => bytes.buffer };
     };
     (async () => {
       const added = [];
       for (const [name, text] of [['报告第一版.txt', '第一版的内容'], ['notes/清单.md', '- 牛奶\\n- 面包\\n']]) {
         const result = await stores.attachments.getState().add({ kind: 'todo', id: todoId }, file(name, text));
         added.push(result.ok);
       }
       await Promise.all(['schedule', 'chat', 'attachments'].map((n) => stores[n].getState().writesSettled?.()));
       return added;
     })().then(done, (e) => done({ err: String(e) }));`,
  );
  assert.deepEqual(seeded, [true, true]);

  await openSection('ai');
  await clickExport();
  const day = new Date().toISOString().slice(0, 10);
  const names = [`nolt-attachments-${day}.zip`, `nolt-events-${day}.ics`, `nolt-export-${day}.json`];
  // A file is written under a hidden ".part" name and renamed when whole: wait for the three names.
  await waitFor(() => filesIn(downloads).join('\n') === names.join('\n'), { what: 'the three files in the download folder', timeoutMs: 20000 });
  await waitFor(async () => (await toastTexts()).some((t) => t.startsWith('已导出')), { what: 'the export toast' });
  for (const name of names) assert.equal(statSync(join(downloads, name)).mode & 0o777, 0o600, name);

  // The JSON holds every kv document as the database holds it.
  const text = readFileSync(join(downloads, names[2]), 'utf8');
  const doc = JSON.parse(text);
  // Laid out exactly as JSON.stringify(document, null, 2), whoever wrote it.
  assert.equal(text, JSON.stringify(doc, null, 2));
  const rows = JSON.parse(sqlite(dbFile(app.home), '.mode json\nselect key, value from kv order by key;') || '[]');
  // The chat history is kept a row per conversation and message; it is checked below.
  const chatRows = Number(sqlite(dbFile(app.home), "select count(*) from chat_rows where list = 'sessions';"));
  assert.ok(chatRows > 0);
  assert.deepEqual(doc.keys, [...rows.map((r) => r.key), 'sessions'].sort());
  const { sessions, ...kvData } = doc.data;
  assert.deepEqual(kvData, Object.fromEntries(rows.map((r) => [r.key, JSON.parse(r.value)])));
  assert.equal(sessions.length, chatRows);
  assert.deepEqual(
    doc.data.events.map((e) => e.title).sort(),
    ['周会', '看牙医'],
  );
  assert.ok(doc.data.todos.some((t) => t.title === '写周报'));
  assert.ok(doc.data.sessions.some((s) => s.title === '周末计划' && s.messages.some((m) => m.text === '周六上午去爬山,下午读书。')));
  assert.equal(doc.data.attachments.length, 2);

  const ics = readFileSync(join(downloads, names[1]), 'utf8');
  assert.match(ics, /^BEGIN:VCALENDAR\r\n/);
  assert.equal(ics.match(/BEGIN:VEVENT/g).length, 2);
  assert.match(ics, /RRULE:FREQ=WEEKLY/);

  const zip = join(downloads, names[0]);
  execFileSync('unzip', ['-tq', zip]);
  // Names and contents as python's zipfile reads them: it honours the UTF-8 flag, which
  // Info-ZIP's unzip ignores for entries marked as made on MS-DOS.
  const script =
    'import sys, zipfile, json; z = zipfile.ZipFile(sys.argv[1]); print(json.dumps({i.filename: z.read(i).decode() for i in z.infolist()}))';
  const entries = JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, zip], { encoding: 'utf8' }));
  const ids = doc.data.attachments.map((a) => a.id);
  assert.deepEqual(Object.keys(entries)[0], 'index.json');
  assert.deepEqual(Object.keys(entries).slice(1).sort(), [`${ids[0]}__报告第一版.txt`, `${ids[1]}__notes_清单.md`].sort());
  assert.equal(entries[`${ids[0]}__报告第一版.txt`], '第一版的内容');
  assert.equal(entries[`${ids[1]}__notes_清单.md`], '- 牛奶\n- 面包\n');
  assert.deepEqual(JSON.parse(entries['index.json']).items, doc.data.attachments);

  // A second export keeps the first files and numbers its own.
  await clickExport();
  const all = [...names, ...names.map((n) => n.replace(/(\.[a-z]+)$/, ' (2)$1'))].sort();
  await waitFor(() => filesIn(downloads).join('\n') === all.join('\n'), { what: 'three more files', timeoutMs: 20000 });
  for (const name of filesIn(downloads)) assert.equal(statSync(join(downloads, name)).mode & 0o777, 0o600, name);
  execFileSync('unzip', ['-tq', join(downloads, `nolt-attachments-${day} (2).zip`)]);
});

// The mini bar's state as the X server sees it (running a script in a window gives it the focus).
const miniVisible = () => xwin(windowByName(app.env, 'Nolt 迷你条')).viewable;

async function pressAndExpectMini(keys, visible) {
  xdo(app.env, 'key', keys);
  await waitFor(() => miniVisible() === visible, { what: `${keys} to make the mini bar ${visible ? 'shown' : 'hidden'}` });
}

const recorderText = () =>
  app.in('main', `const b = document.querySelector('[data-testid="hotkey-recorder"]'); return { text: b.textContent, recording: b.hasAttribute('data-recording') };`);

/** Starts the recorder on the general page and gives the main window the keyboard. */
async function startRecording() {
  await openSection('general');
  const main = windowsByName(app.env, 'Nolt').find((id) => xwin(id).viewable);
  xdo(app.env, 'windowfocus', '--sync', String(main));
  await waitFor(() => focusedTopLevel(app.env) === main, { what: 'the main window to have the focus' });
  assert.equal((await recorderText()).recording, false);
  await app.session.click(await app.session.findElement('[data-testid="hotkey-recorder"]'));
  await waitFor(async () => (await recorderText()).recording, { what: 'the recorder listening' });
}

const hotkeyRow = () => app.in('main', `return document.querySelector('[data-testid="hotkey-row"]').textContent`);

test('a hotkey recorded on the general page is saved and replaces Alt+Space at once', async () => {
  await startRecording();

  // A key without Ctrl, Alt or Win is not a hotkey: the recorder keeps listening.
  xdo(app.env, 'key', 'shift+a');
  await sleep(500);
  assert.deepEqual(await recorderText(), { text: '按下新组合键…(Esc 取消)', recording: true });

  xdo(app.env, 'key', 'ctrl+alt+k');
  await waitFor(async () => (await toastTexts()).includes('快捷键已保存并生效'), { what: 'the saved toast' });
  const after = await recorderText();
  assert.equal(after.recording, false);
  await waitFor(() => kv(app.home, 'prefs')?.hotkey === after.text, { what: 'the hotkey stored' });
  assert.match(after.text, /^Ctrl\s*\+\s*Alt\s*\+\s*K$/);
  const row = await hotkeyRow();
  assert.ok(row.includes('在任何软件里都能按'), row);

  assert.equal(miniVisible(), false);
  await pressAndExpectMini('ctrl+alt+k', true);
  await pressAndExpectMini('ctrl+alt+k', false);
  // Alt+Space now reaches the page itself: its space must not press the recorder that kept the focus.
  await app.in('main', 'document.activeElement?.blur(); return true');
  xdo(app.env, 'key', 'alt+space');
  await sleep(800);
  assert.equal(miniVisible(), false);
});

test('a combination another program holds leaves Alt+Space working, and the hotkey row says so', async () => {
  const held = await holdKeys(app.env, 'ctrl+alt+j');
  try {
    await openSection('general');
    // A combination another program grabs never reaches the page as a key press, so it is saved
    // the way the recorder saves what it read.
    await app.in('main', `window.__noltStores.usePrefs.getState().setPrefs({ hotkey: 'Ctrl+Alt+J' }); return true`);
    await waitFor(() => kv(app.home, 'prefs')?.hotkey === 'Ctrl+Alt+J', { what: 'Ctrl+Alt+J stored' });
    const fallback = 'Ctrl+Alt+J 被别的程序占用(常见如 PowerToys Run),已改用 Alt+Space。';
    await waitFor(async () => (await hotkeyRow()).includes(fallback), { what: 'the fallback explained in the hotkey row' });
    assert.equal(miniVisible(), false);
    await pressAndExpectMini('alt+space', true);
    await pressAndExpectMini('alt+space', false);
    // Ctrl+Alt+K, given up for the new combination, no longer opens the bar.
    xdo(app.env, 'key', 'ctrl+alt+k');
    await sleep(800);
    assert.equal(miniVisible(), false);
  } finally {
    held.release();
  }

  // Once a free combination is recorded the row reads as usual again.
  await startRecording();
  xdo(app.env, 'key', 'ctrl+alt+k');
  await waitFor(() => /^Ctrl\s*\+\s*Alt\s*\+\s*K$/.test(kv(app.home, 'prefs')?.hotkey ?? ''), { what: 'Ctrl+Alt+K stored again' });
  await waitFor(async () => (await hotkeyRow()).includes('在任何软件里都能按'), { what: 'the usual hotkey row' });
  await pressAndExpectMini('ctrl+alt+k', true);
  await pressAndExpectMini('ctrl+alt+k', false);
});

const TYPED_TABLES = ['conversations', 'messages', 'events', 'todos', 'reminders', 'memory_facts', 'settings'];

test('a wipe empties the database and the attachments, and both windows load again empty', async () => {
  const db = dbFile(app.home);
  const attachmentsDir = join(app.home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'attachments');
  assert.equal(readdirSync(attachmentsDir).length, 2);
  // Marks that a reload of the page takes away.
  for (const label of ['main', 'mini']) await app.in(label, 'window.__beforeWipe = true; return true');

  // A login token in the keyring, and the mini bar placed in the middle before the wipe.
  const secret = (name, args) =>
    app.inAsync(
      'main',
      `const done = arguments[arguments.length - 1];
       window.__NOLT_INTERNALS__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error: String(error) }));`,
      [name, args],
    );
  assert.deepEqual(await secret('plugin:secrets|set', { key: 'nolt_token', value: 'tok-before-the-wipe' }), { value: null });
  const miniPrefs = (body) => app.in('mini', `const prefs = window.__noltStores.usePrefs; ${body}`);
  await miniPrefs(`prefs.getState().setPrefs({ miniAutoHide: false }); return true`);
  await waitFor(() => kv(app.home, 'prefs')?.miniAutoHide === false, { what: 'the mini bar preference stored' });

  await openSection('ai');
  await app.session.click(await app.session.findElement('[data-testid="clear-all"]'));
  await waitFor(() => app.in('main', `return document.querySelector('[data-testid="clear-all"]').textContent === '再点一次确认清除'`), {
    what: 'the wipe armed',
  });
  const wipedAt = Date.now();
  // The confirming press, and a to-do added in the same tick: it must not outlive the wipe.
  await inStores(
    app,
    `document.querySelector('[data-testid="clear-all"]').click();
     stores.schedule.getState().addDraft({ kind: 'todo', title: '清除时加的待办' });
     return true;`,
  );
  // The mini bar changes a preference while the wipe runs: the change must not outlive it.
  await miniPrefs(`prefs.getState().setPrefs({ miniPos: 'center' }); return true`).catch(() => undefined);
  for (const label of ['main', 'mini']) {
    await waitFor(() => app.in(label, 'return document.readyState === "complete" && window.__beforeWipe === undefined'), {
      what: `the ${label} window loaded again`,
      timeoutMs: START_TIMEOUT_MS,
    });
  }
  await waitHydrated(app, ['chat', 'schedule', 'attachments']);
  await inStores(app, 'return Promise.all(["schedule", "chat", "attachments"].map((n) => stores[n].getState().writesSettled())).then(() => true)');
  await sleep(1000); // a late save of the old state would have landed by now

  for (const table of TYPED_TABLES) assert.equal(sqlite(db, `select count(*) from ${table}`), '0', table);
  // The reloaded pages may write their empty documents again; nothing of the old records is back.
  const dump = sqlite(db, '.dump kv');
  for (const gone of ['周会', '看牙医', '写周报', '周末计划', '爬山', '报告第一版', '清除时加的待办', 'Ctrl+Alt+K']) {
    assert.equal(dump.includes(gone), false, gone);
  }
  for (const key of ['events', 'todos', 'attachments']) assert.deepEqual(kv(app.home, key) ?? [], [], key);
  assert.deepEqual(readdirSync(attachmentsDir), []);
  const shown = await inStores(
    app,
    `const s = stores.schedule.getState();
     return { events: s.events.length, todos: s.todos.length, attachments: stores.attachments.getState().items.length };`,
  );
  assert.deepEqual(shown, { events: 0, todos: 0, attachments: 0 });
  // Of the product's local-storage items only usage events queued by the reloaded pages are there.
  const items = await app.in(
    'main',
    'return Object.fromEntries(Object.keys(localStorage).filter((k) => /^nolt[:_]/.test(k)).map((k) => [k, localStorage.getItem(k)]))',
  );
  const { nolt_track_queue: queue = '[]', ...others } = items;
  assert.deepEqual(others, {});
  for (const event of JSON.parse(queue)) assert.ok(event.ts >= wipedAt, JSON.stringify(event));

  assert.deepEqual(await secret('plugin:secrets|get', { key: 'nolt_token' }), { value: null });
  const prefs = kv(app.home, 'prefs') ?? {};
  assert.equal(prefs.miniPos ?? 'top', 'top');
  assert.equal(prefs.miniAutoHide ?? true, true);
  for (const label of ['main', 'mini']) {
    assert.deepEqual(await app.in(label, `const s = window.__noltStores.usePrefs.getState(); return [s.miniPos, s.miniAutoHide, s.hotkey]`), [
      'top',
      true,
      'Alt+Space',
    ]);
  }

  // The wiped preference means Alt+Space again, on the host too: the recorded combination is let go.
  await pressAndExpectMini('alt+space', true);
  await pressAndExpectMini('alt+space', false);
  xdo(app.env, 'key', 'ctrl+alt+k');
  await sleep(800);
  assert.equal(miniVisible(), false);
});
