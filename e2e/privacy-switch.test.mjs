// The privacy switch of the AI and privacy settings in the real app, default build (no engine on
// disk, no download address): turning it on asks in the app's own dialog, never the browser's, and
// says what it needs (llama-server and a picked .gguf model) instead of offering a download this
// build cannot make; the dialog has the focus on its way forward, keeps Tab among its buttons and
// answers no on Escape; yes takes the user to the engine row's model pick, and privacy mode stays
// off in nolt.db. Pictures of the dialog and of the row it leads to under build/screenshots/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, stopApp } from './lib/app.mjs';
import { mainAt1280, pictureMain } from './lib/pictures.mjs';
import { kv, waitHydrated } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';

let app;
const main = (script, args) => app.in('main', script, args);
const KEY = { tab: '\uE004', shift: '\uE008', escape: '\uE00C', enter: '\uE007' };
const press = (key) => [
  { type: 'keyDown', value: key },
  { type: 'keyUp', value: key },
];
const keys = (...sequence) => app.session.perform([{ type: 'key', id: 'keyboard', actions: sequence }]);
const focused = () => main(`const a = document.activeElement; return a ? (a.textContent || a.getAttribute('aria-label')) : null`);
const switchState = () => main(`return document.querySelector('[aria-label="隐私模式"]').getAttribute('aria-pressed')`);
const dialogShown = () => main(`return !!document.querySelector('[data-testid="confirm-dialog"]')`);

before(async () => {
  app = await launchApp();
  await waitHydrated(app, ['chat']);
  await mainAt1280(app);
  await app.session.click(await app.session.findElement('[data-testid="rail-settings"]'));
  await app.session.click(await app.session.findElement('nav [data-section="ai"]'));
  await waitFor(() => main(`return !!document.querySelector('[data-testid="settings-page"][data-section="ai"]')`), { what: 'the AI and privacy page' });
});

after(() => stopApp(app));

async function flipPrivacy() {
  await app.session.click(await app.session.findElement('[aria-label="隐私模式"]'));
  // A browser dialog would stand over the page now, and every script run would fail on it.
  assert.equal(await app.session.alertText(), null);
  await waitFor(dialogShown, { what: 'the app’s own dialog' });
}

test('turning privacy mode on asks in the app’s own dialog, keyboard first, and Escape answers no', async () => {
  await flipPrivacy();
  const dialog = await main(
    `const d = document.querySelector('[data-testid="confirm-dialog"]');
     return { role: d.getAttribute('role'), name: d.getAttribute('aria-label'), text: d.querySelector('[data-testid="confirm-message"]').textContent,
       buttons: [...d.querySelectorAll('button')].map((b) => b.textContent || b.getAttribute('aria-label')) };`,
  );
  assert.deepEqual(dialog, {
    role: 'dialog',
    name: '开启隐私模式',
    text: '隐私模式会把对话完全放在本机处理,要由本机模型来回答:需要服务程序 llama-server,和一个选好的 .gguf 模型文件。\n缺什么、放在哪里,下面「离线模式」里写着。',
    buttons: ['关闭', '取消', '去准备'],
  });
  assert.equal(await focused(), '去准备');
  await pictureMain(app, 'privacy-confirm');

  await keys(...press(KEY.tab));
  assert.equal(await focused(), '关闭');
  await keys(...press(KEY.tab));
  assert.equal(await focused(), '取消');
  await keys({ type: 'keyDown', value: KEY.shift }, ...press(KEY.tab), { type: 'keyUp', value: KEY.shift });
  assert.equal(await focused(), '关闭');
  await keys(...press(KEY.escape));
  await waitFor(async () => !(await dialogShown()), { what: 'the dialog closed' });
  assert.equal(await switchState(), 'false');
});

test('Enter on the dialog takes the user to the engine row, the focus on its model pick; privacy mode stays off', async () => {
  const row = `document.querySelector('[data-testid="local-ai-row"]')`;
  assert.match(await main(`return document.querySelector('[data-testid="settings-page"]').textContent`), /开启需先有本机模型:服务程序 llama-server 和一个选好的 \.gguf 模型/);
  await flipPrivacy();
  await keys(...press(KEY.enter));
  await waitFor(async () => !(await dialogShown()), { what: 'the dialog closed' });
  await waitFor(() => main(`return document.activeElement?.dataset.testid ?? null`).then((id) => id === 'local-ai-pick'), { what: 'the focus on the model pick' });
  const place = await main(`const r = ${row}.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, height: innerHeight }`);
  assert.ok(place.top >= 0 && place.bottom <= place.height, JSON.stringify(place));
  assert.equal(await main(`return ${row}.hasAttribute('data-pointed')`), true);
  await pictureMain(app, 'privacy-to-engine-row');
  const toasts = await main(`return [...document.querySelectorAll('[data-toast-text]')].map((t) => t.textContent)`);
  assert.deepEqual(toasts.filter((t) => t.includes('下载')), []);
  assert.equal(await switchState(), 'false');
  assert.notEqual(kv(app.home, 'prefs')?.privacyMode, true);
});
