// A to-do's details in the real app: files dropped on it are stored in the attachments folder,
// listed, linked in the note and opened with the desktop's default application; a removal
// comes back with "撤销" and is final about 2 s after the last toast; the trash keeps the files
// and purging takes them; "编辑" stores exactly what the user chose.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, stopApp } from './lib/app.mjs';
import { installRecordingOpener } from './lib/opener.mjs';
import { clickToastAction, kvListIn, seedKv, waitCollectorStarted } from './lib/stores.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';
import { dayAt as at } from './lib/time.mjs';

let app;
let db;
let openedLog;
let attachmentsDir;

const SEEDED = [{ id: 'i90001', title: '报销差旅费', priority: 'mid', done: false, activity: [], dueAt: at(1, 18) }];

const main = (script, args) => app.in('main', script, args);
const kvList = (key) => kvListIn(db, key);
const onDisk = () => (existsSync(attachmentsDir) ? readdirSync(attachmentsDir).sort() : []);
const click = async (selector) => app.session.click(await app.session.findElement(selector));

/** Drops files on the drop zone as the desktop does: a DataTransfer holding File objects. */
function drop(files) {
  return main(
    `const dt = new DataTransfer();
     for (const [name, type, size, text] of arguments[0]) {
       const body = text ?? new Uint8Array(size).fill(65);
       dt.items.add(new File([body], name, { type }));
     }
     const zone = document.querySelector('[data-testid="attachment-drop"]');
     zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
     zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));`,
    [files],
  );
}

before(async () => {
  app = await launchApp({
    prepare: (home) => {
      openedLog = installRecordingOpener(home.env);
      db = seedKv(home, { todos: SEEDED, events: [] });
    },
  });
  attachmentsDir = join(app.home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'attachments');
  await waitCollectorStarted(app);
  // The schedule page shows the detail as a column of its own from 1400 px; it opens on the
  // calendar, the list is one click away.
  await app.session.setWindowRect({ width: 1500, height: 950 });
  await click('[data-testid="pane-switch"] [data-value="list"]');
  await waitFor(() => main(`return !!document.querySelector('[data-row="i90001"]')`), { what: 'the to-do list', timeoutMs: START_TIMEOUT_MS });
  await click('[data-row="i90001"]');
  await waitFor(() => main(`return !!document.querySelector('[data-testid="detail-attachments"]')`), { what: 'the detail panel' });
});

after(() => stopApp(app));

test('two dropped files are stored, listed with captions and linked in the note; an 11 MB one is refused', async () => {
  await drop([
    ['行程单.txt', 'text/plain', 0, '北京 → 上海\n'],
    ['发票.pdf', 'application/pdf', 3000],
  ]);
  await waitFor(async () => (await main(`return document.querySelectorAll('[data-testid="attachment-row"]').length`)) === 2, { what: 'two rows' });
  assert.deepEqual(await main(`return [...document.querySelectorAll('[data-testid="attachment-meta"]')].map((e) => e.textContent)`), ['文本 · 18 B', 'PDF · 3 KB']);

  const metas = await waitFor(() => {
    const list = kvList('attachments');
    return list.length === 2 ? list : null;
  }, { what: 'kv attachments' });
  assert.deepEqual(metas.map((m) => [m.name, m.owner, m.bytes, m.mime]), [
    ['行程单.txt', { kind: 'todo', id: 'i90001' }, 18, 'text/plain'],
    ['发票.pdf', { kind: 'todo', id: 'i90001' }, 3000, 'application/pdf'],
  ]);
  assert.deepEqual(onDisk(), metas.map((m) => m.id).sort());
  assert.equal(readFileSync(join(attachmentsDir, metas[0].id), 'utf8'), '北京 → 上海\n');
  const note = await waitFor(() => (kvList('todos')[0].note ?? '').includes('发票.pdf') && kvList('todos')[0].note, { what: 'the note saved' });
  assert.equal(note, `[附件:行程单.txt](attach:${metas[0].id})[附件:发票.pdf](attach:${metas[1].id})`);

  await drop([['录像.bin', '', 11 * 1024 * 1024]]);
  const alert = await waitFor(() => main(`const el = document.querySelector('[data-testid="attachment-error"]'); return el && el.textContent`), { what: 'the refusal' });
  assert.equal(alert, '「录像.bin」有 11 MB,超过单个附件 10 MB 的上限 —— 这个没加上');
  assert.equal(onDisk().length, 2);
});

test('"打开" hands a copy to the desktop\'s default application', async () => {
  const [first] = kvList('attachments');
  // Adding put the caret into the note; leaving it redraws the note before the click.
  await main(`document.querySelector('[data-testid="detail-note"]').blur()`);
  await click('button[aria-label="打开 行程单.txt"]');
  await waitFor(() => existsSync(openedLog) && readFileSync(openedLog, 'utf8').includes(first.id), { what: 'the opener called', timeoutMs: 20000 });
  const copy = join(app.home.env.XDG_CACHE_HOME, 'app.nolt.desktop', 'attachments-open', `${first.id}__行程单.txt`);
  assert.deepEqual(readFileSync(openedLog, 'utf8').trim().split('\n'), [copy]);
});

test('a removal comes back with "撤销"; without it the file goes about 2 s after the last toast', async () => {
  const ids = kvList('attachments').map((m) => m.id);
  await click('button[aria-label="删除附件 发票.pdf"]');
  await clickToastAction(app, '已删除附件「发票.pdf」', '撤销');
  await waitFor(async () => (await main(`return document.querySelectorAll('[data-testid="attachment-row"]').length`)) === 2, { what: 'the row back' });
  await new Promise((r) => setTimeout(r, 3000));
  assert.deepEqual(kvList('attachments').map((m) => m.id), ids);
  assert.deepEqual(onDisk(), [...ids].sort());

  await click('button[aria-label="删除附件 发票.pdf"]');
  await waitFor(() => main(`return [...document.querySelectorAll('[data-toast-text]')].some((e) => e.textContent.includes('已删除附件「发票.pdf」'))`), { what: 'the toast' });
  // The bytes wait while the undo is on screen.
  await new Promise((r) => setTimeout(r, 3000));
  assert.ok(onDisk().includes(ids[1]));
  await click('[data-testid="detail-panel"] header');
  const gone = await waitFor(() => main(`return document.querySelectorAll('[data-toast-id]').length === 0 ? performance.now() : null`), { what: 'the toasts gone' });
  await waitFor(() => !onDisk().includes(ids[1]), { what: 'the removed file collected', timeoutMs: 15000 });
  // The pass waits in steps of 2 s while a toast shows, so it comes within one step after the last.
  const collectedAfter = (await main('return performance.now()')) - gone;
  assert.ok(collectedAfter <= 2000 + 3000, `collected ${collectedAfter} ms after the last toast`);
  assert.deepEqual(kvList('attachments').map((m) => m.id), [ids[0]]);
});

test('the trash keeps the files; purging removes them', async () => {
  const [kept] = kvList('attachments');
  await main(`window.__noltStores.schedule.getState().deleteTodo('i90001')`);
  await new Promise((r) => setTimeout(r, 4000));
  assert.deepEqual(onDisk(), [kept.id]);
  assert.equal(kvList('attachments').length, 1);
  await main(`window.__noltStores.schedule.getState().purgeTodo('i90001')`);
  // A click lets the toasts go; the pass follows about 2 s later.
  await click('[data-testid="todo-list"]');
  await waitFor(() => onDisk().length === 0 && kvList('attachments').length === 0, { what: 'the purged to-do\'s files collected', timeoutMs: 30000 });
});

test('"编辑" saves the title, date and priority exactly', async () => {
  await main(`window.__noltStores.schedule.getState().addDraft({ kind: 'todo', title: '交季度报告', dueAt: arguments[0] }); `, [at(2, 16, 30)]);
  const id = await waitFor(() => kvList('todos').find((t) => t.title === '交季度报告')?.id, { what: 'the new to-do' });
  await main(`window.__noltStores.picks.getState().selectOne({ kind: 'todo', id: arguments[0] })`, [id]);
  await click('[data-testid="detail-panel"] button[aria-label="编辑"]');
  await waitFor(() => main(`return !!document.querySelector('[data-testid="item-editor"]')`), { what: 'the editor' });
  const set = (label, value) =>
    main(
      `const el = document.querySelector('[data-testid="item-editor"] [aria-label="' + arguments[0] + '"]');
       const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       setter.call(el, arguments[1]);
       el.dispatchEvent(new Event('input', { bubbles: true }));`,
      [label, value],
    );
  await set('标题', '交季度报告(终版)');
  await set('日期', new Date(at(3, 12)).toLocaleDateString('sv'));
  await main(`[...document.querySelectorAll('[data-testid="item-editor"] button')].find((b) => b.textContent === '高').click()`);
  await click('[data-testid="editor-save"]');
  const saved = await waitFor(() => kvList('todos').find((t) => t.id === id && t.title === '交季度报告(终版)'), { what: 'the edit saved' });
  assert.equal(saved.dueAt, at(3, 16, 30));
  assert.equal(saved.priority, 'high');
  assert.equal(saved.allDay, undefined);
});
