// The cloud build in the real app, against the fake account, sync and chat gateway service on
// 127.0.0.1:18300 (this file alone owns that port): a forced login by e-mail code that survives a
// restart in the code stage, a code cell clicked and typed over after a refused code, two
// instances with their own data folders that converge through the service (a capture, its
// removal, the undo, and a failing service), and a chat line answered by the gateway or, when it
// fails, by the local reply.
import { test, before, after } from 'node:test';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { cloudVariantBinary, launchApp, startApp, stopApp } from './lib/app.mjs';
import { dbFile, inStores, kv, kvListIn } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { focusedTopLevel, windowsByName, xdo, xwin } from './lib/x11.mjs';
import { startFakeCloudService } from '../ui/src/testing/fakeCloudService.js';

const PORT = 18300;
const binary = cloudVariantBinary;
const IDENTITY = 'me@example.com';

let fake;
let a;
let b;

const launch = () => launchApp({ binary });

const byId = (id) => `document.querySelector('[data-testid="${id}"]')`;
const textOf = (app, id) => app.in('main', `return ${byId(id)}?.textContent ?? null`);
const press = (app, id) => app.in('main', `${byId(id)}.click(); return true`);
const gate = (app) => app.in('main', `return document.querySelector('[data-testid="app-root"]')?.dataset.loginGate ?? null`);
const lastCodeRequest = () => fake.requests.filter((r) => r.path === '/v1/auth/code').at(-1);

async function typeInto(app, id, text) {
  await app.in('main', `${byId(id)}.focus(); return true`);
  const element = await app.session.findElement(`[data-testid="${id}"]`);
  await app.session.sendKeys(element, text);
}

// What a paste of `text` into the first code cell delivers to the page.
function pasteCode(app, text) {
  return app.in(
    'main',
    `const data = new DataTransfer();
     data.setData('text/plain', arguments[0]);
     let event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
     if (!event.clipboardData) {
       event = new Event('paste', { bubbles: true, cancelable: true });
       Object.defineProperty(event, 'clipboardData', { value: data });
     }
     ${byId('otp-0')}.dispatchEvent(event);
     return true;`,
    [text],
  );
}

async function requestCode(app, typed) {
  await waitFor(async () => (await gate(app)) === 'forced', { what: 'the forced login screen', timeoutMs: 30000 });
  await press(app, 'login-go-email');
  await typeInto(app, 'login-target', typed);
  await press(app, 'login-send');
  await waitFor(async () => (await textOf(app, 'login-sent-to')) !== null, { what: 'the code stage' });
}

async function pasteAndEnter(app, identity) {
  await pasteCode(app, `你的验证码是 ${fake.codeFor(identity)},5 分钟内有效`);
  await waitFor(async () => (await gate(app)) === 'off', { what: 'the login screen gone', timeoutMs: 15000 });
}

before(async () => {
  fake = await startFakeCloudService({ port: PORT, devCode: true });
});

after(async () => {
  await stopApp(b);
  await stopApp(a);
  await fake?.close();
});

// Runs first: the fake's first code is 100000.
test('a clicked code cell takes the digit typed; after a refused code, a click on the first cell and 100000 typed with real keys submit 100000', async () => {
  const identity = 'cells@example.com';
  const c = await launch();
  try {
    await requestCode(c, identity);
    assert.equal(fake.codeFor(identity), '100000');
    const win = windowsByName(c.env, 'Nolt').find((id) => xwin(id).viewable);
    // The session's own window (at the screen's corner) must not take the clicks.
    xdo(c.env, 'windowraise', String(win));
    xdo(c.env, 'windowfocus', '--sync', String(win));
    await waitFor(() => focusedTopLevel(c.env) === win, { what: 'the window to have the keyboard' });
    await waitFor(() => c.in('main', `return document.activeElement === ${byId('otp-0')}`), { what: 'the first cell focused' });
    const submitted = () => fake.requests.filter((r) => r.path === '/v1/auth/login' && r.body.email === identity).map((r) => r.body.code);
    const cells = () => c.in('main', `return [...document.querySelectorAll('[data-testid^="otp-"]')].map((e) => e.value).join('')`);
    // A real click on the first cell, left of its digit as a hand often lands.
    const clickFirstCell = async () => {
      const box = await c.in('main', `const r = ${byId('otp-0')}.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];`);
      const at = xwin(win);
      xdo(c.env, 'mousemove', '--sync', String(Math.round(at.x + box[0] + box[2] * 0.3)), String(Math.round(at.y + box[1] + box[3] / 2)));
      xdo(c.env, 'click', '1');
      await waitFor(() => c.in('main', `return document.activeElement === ${byId('otp-0')}`), { what: 'the first cell focused by the click' });
    };
    const typeKeys = (digits) => xdo(c.env, 'type', '--delay', '60', digits);

    // Two digits, then the first cell clicked and typed over: it takes the 9 in place of the 1.
    typeKeys('12');
    await waitFor(async () => (await cells()) === '12', { what: 'two digits typed' });
    await clickFirstCell();
    typeKeys('999999');
    await waitFor(async () => (await c.in('main', `return document.body.textContent.includes('验证码不对或已过期')`)) === true, { what: 'the wrong code refused' }).catch(async (error) => {
      throw new Error(`${error.message}; the cells hold ${await cells()}, submitted ${submitted()}`);
    });
    assert.deepEqual(submitted(), ['999999']);

    // The refused code is emptied; the first cell clicked and 100000 typed send 100000 alone.
    await waitFor(async () => (await cells()) === '', { what: 'the refused code emptied' });
    const out = resolve(import.meta.dirname, '..', 'build', 'screenshots');
    mkdirSync(out, { recursive: true });
    writeFileSync(join(out, 'login-code-refused.png'), Buffer.from(await c.session.screenshot(), 'base64'));
    await clickFirstCell();
    typeKeys('100000');
    await waitFor(() => submitted().length >= 2, { what: 'a second code submitted' }).catch(async (error) => {
      throw new Error(`${error.message}; the cells hold ${await cells()}, submitted ${submitted()}`);
    });
    assert.deepEqual(submitted(), ['999999', '100000']);
    await waitFor(async () => (await gate(c)) === 'off', { what: 'the login screen gone', timeoutMs: 15000 });
  } finally {
    await stopApp(c);
  }
});

test('a new user is held at the login screen, logs in by an e-mail code, and a restart in the code stage keeps it', async () => {
  a = await launch();
  await requestCode(a, 'Me@Example.COM');
  assert.deepEqual(lastCodeRequest().body, { email: IDENTITY });
  assert.equal(await textOf(a, 'login-sent-to'), '已发到 me***@example.com · 5 分钟内有效');
  // The service sends a development code along; a normal build never shows it.
  assert.equal(await a.in('main', `return ${byId('dev-code')} === null && !document.body.textContent.includes('开发模式验证码')`), true);
  assert.match(await textOf(a, 'login-sender'), /验证码来自 code@mail\.nolt\.test/);
  const countdown = async () => Number(/^(\d+) 秒后可重发$/.exec((await textOf(a, 'login-countdown')) ?? '')?.[1] ?? 0);
  const before = await countdown();
  assert.ok(before > 0 && before <= 60, `countdown ${before}`);

  await a.stop();
  a = await startApp(a.home, { binary });
  await waitFor(async () => (await textOf(a, 'login-sent-to')) !== null, { what: 'the code stage again', timeoutMs: 30000 });
  // The validity came with the reply to the request and is not kept; the address is.
  assert.equal(await textOf(a, 'login-sent-to'), '已发到 me***@example.com');
  const after = await countdown();
  assert.ok(after > 0 && after < before, `countdown ${before} before the restart, ${after} after`);

  await pasteAndEnter(a, IDENTITY);
  const login = fake.requests.filter((r) => r.path === '/v1/auth/login' && r.body.email === IDENTITY);
  assert.deepEqual(login.map((r) => r.body), [{ email: IDENTITY, code: fake.codeFor(IDENTITY) }]);
  assert.equal(await a.in('main', `return localStorage.getItem('nolt:loginProgress')`), null);
});

// Clicks the rail's sync button (a manual sync, at most one in 2 s) until `probe` holds.
async function syncUntil(app, probe, what) {
  let last = 0;
  await waitFor(
    async () => {
      if (await probe()) return true;
      if (Date.now() - last > 2500) {
        last = Date.now();
        await press(app, 'rail-sync');
      }
      return false;
    },
    { what, timeoutMs: 60000, intervalMs: 200 },
  );
}

const todosOf = (app, list = 'todos') => kvListIn(dbFile(app.home), list, { quiet: true });
const syncDisplay = (app) => app.in('main', `return ${byId('rail-sync')}?.dataset.syncDisplay ?? null`);

test('two instances converge through the service: a capture, its removal and the undo', async () => {
  assert.ok(a, 'the first instance is logged in');
  b = await launch();
  await requestCode(b, IDENTITY);
  await pasteAndEnter(b, IDENTITY);
  // The rail's sync button leads a user whose sync is off to its switch.
  const running = ['connected', 'ok'];
  for (const app of [a, b]) {
    await waitFor(async () => (await syncDisplay(app)) === 'off', { what: 'sync off after the login' });
    await press(app, 'rail-sync');
    await waitFor(() => app.in('main', `return !!document.querySelector('[data-testid="sync-settings"] button[aria-pressed="false"]')`), { what: 'the sync switch' });
    await app.in('main', `document.querySelector('[data-testid="sync-settings"] button[aria-pressed]').click(); return true`);
    await waitFor(async () => running.includes(await syncDisplay(app)), { what: 'sync running', timeoutMs: 30000 });
  }

  // A manual sync is refused while both sides are empty: B has a to-do of its own first.
  await inStores(b, `stores.schedule.getState().addDraft({ kind: 'todo', title: '买牛奶' }); return true`);
  await waitFor(async () => (await syncDisplay(b)) === 'ok', { what: "B's own to-do sent", timeoutMs: 30000 });

  const deviceA = kv(a.home, 'sync_device');
  assert.match(deviceA, /^[a-z0-9]{12}$/);
  const id = await inStores(a, `return stores.schedule.getState().addDraft({ kind: 'todo', title: '交周报' })`);
  const onB = `${deviceA}:${id}`;
  await syncUntil(b, () => todosOf(b).some((t) => t.id === onB && t.title === '交周报'), "A's capture in B's database");

  // "撤销" under the capture removes it on A: B finds it in its trash.
  await inStores(a, `stores.schedule.getState().deleteTodo(arguments[0]); return true`, [id]);
  await syncUntil(b, () => todosOf(b, 'trash').some((t) => t.id === onB) && !todosOf(b).some((t) => t.id === onB), "the capture in B's trash");

  // The toast's "撤销" on A brings it back on both.
  await a.in('main', `[...${byId('toaster')}.querySelectorAll('button')].find((el) => el.textContent === '撤销').click(); return true`);
  await waitFor(() => todosOf(a).some((t) => t.id === id), { what: 'the capture back on A' });
  await syncUntil(b, () => todosOf(b).some((t) => t.id === onB) && !todosOf(b, 'trash').some((t) => t.id === onB), 'the capture back on B');
});

test('through 500s and dropped connections both instances end with the same to-dos, none doubled', async () => {
  assert.ok(a && b, 'both instances are logged in');
  fake.faults.fail500 = 3;
  fake.faults.dropAfterPush = 1;
  fake.faults.dropMidPull = 1;
  await inStores(a, `stores.schedule.getState().addDraft({ kind: 'todo', title: '订机票' }); return true`);
  await inStores(b, `stores.schedule.getState().addDraft({ kind: 'todo', title: '取快递' }); return true`);

  const titles = (app) => todosOf(app).map((t) => t.title).sort();
  const expected = ['买牛奶', '交周报', '取快递', '订机票'].sort();
  await syncUntil(b, () => JSON.stringify(titles(b)) === JSON.stringify(expected), 'B with all four to-dos');
  await syncUntil(a, () => JSON.stringify(titles(a)) === JSON.stringify(expected), 'A with all four to-dos');
  assert.equal(fake.faults.fail500, 0, 'every 500 was met');
  assert.equal(fake.faults.dropAfterPush, 0, 'the dropped push was met');
});

test('the rail word keeps up with the clock: "刚刚" turns into minutes, and a failing service shows after two minutes', async () => {
  assert.ok(a, 'the first instance is logged in');
  // The page's clock is the test's: Date.now in the main window runs `shift` ms ahead.
  const shiftBy = (ms) => a.in('main', `window.__shift = (window.__shift ?? 0) + arguments[0]; return true`, [ms]);
  await a.in(
    'main',
    `if (!window.__realNow) { window.__realNow = Date.now; Date.now = () => window.__realNow() + (window.__shift ?? 0); } return true`,
  );
  const foot = () => textOf(a, 'rail-sync-foot');
  await syncUntil(a, async () => (await foot()) === '刚刚', 'a fresh sync');
  await shiftBy(61_000);
  // Nothing else happens meanwhile: the word alone has to move on.
  await waitFor(async () => (await foot()) === '1 分钟前', { what: 'one minute ago' });

  fake.faults.fail500 = 1_000_000;
  try {
    await press(a, 'rail-sync');
    await waitFor(() => fake.faults.fail500 < 1_000_000, { what: 'a failed sync' });
    assert.equal(await syncDisplay(a), 'ok', 'a failure younger than two minutes shows as before');
    await shiftBy(121_000);
    await waitFor(async () => (await foot()) === '没成功', { what: 'the failure shown' });
  } finally {
    fake.faults.fail500 = 0;
    await a.in('main', `window.__shift = 0; return true`);
  }
  await syncUntil(a, async () => (await syncDisplay(a)) === 'ok', 'sync back in order');
});

test('a pulled daily event whose time is not a time is set aside: the sync panel says so and the schedule never holds it', async () => {
  assert.ok(a, 'the first instance is logged in');
  const { accessToken } = fake.tokensFor(IDENTITY);
  const at = Date.now();
  const fields = { title: '每日站会', startAt: 'not a time', remindBeforeMin: 15, repeat: 'daily' };
  const sent = await fetch(`${fake.url}/v1/sync/push`, {
    method: 'POST',
    headers: { authorization: `Bearer ${accessToken}`, 'content-type': 'application/json' },
    body: JSON.stringify({
      device: 'devx',
      changes: [{ kind: 'event', itemId: 'devx:bad1', fields, fieldTs: Object.fromEntries(Object.keys(fields).map((f) => [f, [at, 'devx']])) }],
    }),
  });
  assert.equal(sent.status, 200);
  // The sync panel is still open on the account page from turning sync on.
  await syncUntil(a, async () => (await textOf(a, 'sync-set-aside')) !== null, 'the set-aside line');
  assert.equal(await textOf(a, 'sync-set-aside'), '云端有 1 条记录内容不全或格式不对,已经放在一边,没有存进这台电脑。');
  assert.equal(await syncDisplay(a), 'ok');
  const events = await inStores(a, `return stores.schedule.getState().events.map((e) => e.id)`);
  assert.ok(!events.some((id) => id.includes('bad1')), `events ${events}`);
  assert.ok(!kvListIn(dbFile(a.home), 'events', { quiet: true }).some((e) => e.id.includes('bad1')));
  const out = resolve(import.meta.dirname, '..', 'build', 'screenshots');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'cloud-sync-set-aside.png'), Buffer.from(await a.session.screenshot(), 'base64'));
});

const lastReply = (app) =>
  inStores(app, `const s = stores.chat.getState(); const m = s.sessions.find((x) => x.id === s.activeId)?.messages.at(-1); return m ? { role: m.role, text: m.text, streaming: !!m.streaming } : null;`);

test('a line said in the mini bar is answered by the gateway, and by the local reply when the gateway fails', async () => {
  assert.ok(a, 'the first instance is logged in');
  // A line starting with a colon, entered in the mini bar, goes to the chat.
  const say = (text) =>
    a.in(
      'mini',
      `const el = document.querySelector('[data-testid="mini-input"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
       el.dispatchEvent(new Event('input', { bubbles: true }));
       el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }));
       return true;`,
      [`：${text}`],
    );

  await say('你好');
  await waitFor(async () => (await lastReply(a))?.streaming === false, { what: 'the cloud reply', timeoutMs: 20000 });
  assert.deepEqual(await lastReply(a), { role: 'assistant', text: '你好,这是云端的回答。', streaming: false });
  const asked = fake.requests.filter((r) => r.path === '/v1/ai/chat').at(-1);
  assert.match(String(asked.headers.authorization), /^Bearer ey/);
  assert.equal(asked.body.messages.at(-1).content, '你好');

  fake.faults.chatFail = 1;
  await say('在吗');
  await waitFor(async () => (await textOf(a, 'toaster'))?.includes('云端暂不可用,这条用本地模式回复'), { what: 'the fallback toast' });
  await waitFor(async () => (await lastReply(a))?.streaming === false, { what: 'the local reply', timeoutMs: 20000 });
  const local = await lastReply(a);
  assert.equal(local.role, 'assistant');
  assert.ok(local.text !== '' && local.text !== '你好,这是云端的回答。', `local reply ${local.text}`);
  assert.equal(fake.faults.chatFail, 0);
});
