// The login screen, the account banners and the sync panel in the browser mock, built with the
// cloud test variant's settings (ui/.env.e2e-cloud). The service's address is answered in the
// browser by the fake account and sync service running in this process, so no port is shared
// with the real-app tests. Light and dark screenshots at 1280x800 go under build/screenshots/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { openMockPage, openSeeded } from '../lib.mjs';
import { startFakeCloudService } from '../../src/testing/fakeCloudService.js';

const SHOTS = resolve(import.meta.dirname, '../../../build/screenshots');
const ROOT = resolve(import.meta.dirname, '../../dist-e2e-cloud');
const SERVICE = 'http://127.0.0.1:18300';
const METHODS = {
  methods: [
    { kind: 'email', group: 'primary', available: true },
    { kind: 'phone', group: 'primary', available: true },
    { kind: 'wechat', group: 'social', available: false },
    { kind: 'qq', group: 'social', available: false },
    { kind: 'apple', group: 'social', available: true },
  ],
  anyAvailable: true,
};

let fake;
let server;
let browser;
let page;
const problems = [];

before(async () => {
  if (!existsSync(resolve(ROOT, 'index.html'))) {
    execFileSync('npx', ['vite', 'build', '--mode', 'e2e-cloud', '--outDir', 'dist-e2e-cloud', '--emptyOutDir', '--logLevel', 'warn'], {
      cwd: resolve(import.meta.dirname, '../..'),
      stdio: 'inherit',
    });
  }
  fake = await startFakeCloudService({ devCode: true });
  ({ server, browser, page } = await openMockPage(problems, { root: ROOT }));
  // The page's requests to the service's address reach the fake of this process instead.
  await page.route(`${SERVICE}/**`, async (route) => {
    const response = await route.fetch({ url: route.request().url().replace(SERVICE, fake.url) });
    await route.fulfill({ response });
  });
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
  await fake?.close();
});

async function open(appearance, prefs = {}) {
  await openSeeded(page, server.url, (record) => {
    localStorage.clear();
    localStorage.setItem('nolt:prefs', JSON.stringify(record));
  }, { ftuDone: true, nickname: '小林', appearance, ...prefs });
}

const shot = (name) => page.screenshot({ path: resolve(SHOTS, `${name}.png`) });
const gate = () => page.getByTestId('app-root').getAttribute('data-login-gate');

test('the login stages, from the forced home to a login by code, in light and dark', async () => {
  fake.methods = METHODS;
  for (const appearance of ['light', 'dark']) {
    await open(appearance);
    await page.getByTestId('login-main').waitFor();
    assert.equal(await gate(), 'forced');
    assert.equal(await page.getByTestId('login-close').count(), 0);
    // Three others against two primary methods: the more list starts open.
    assert.equal(await page.getByTestId('login-more').getAttribute('aria-expanded'), 'true');
    await shot(`login-home-${appearance}`);

    await page.getByTestId('login-go-email').click();
    await page.getByTestId('login-target').fill('Me@Example');
    // Dimmed and marked disabled, the button still takes the press and shows why.
    await page.getByTestId('login-send').click({ force: true });
    await page.getByTestId('login-bad-format').waitFor();
    await shot(`login-ident-${appearance}`);

    await page.getByTestId('login-target').fill(`Me${appearance}@Example.COM`);
    await page.getByTestId('login-send').click();
    await page.getByTestId('login-code-cells').waitFor();
    assert.equal(await page.getByTestId('login-sent-to').textContent(), `已发到 me***@example.com · 5 分钟内有效`);
    // The service sent a development code; this build is not a development build.
    assert.equal(await page.getByTestId('dev-code').count(), 0);
    await page.getByTestId('otp-0').focus();
    await page.keyboard.type(fake.codeFor(`me${appearance}@example.com`).slice(0, 4));
    await shot(`login-code-${appearance}`);
    await page.keyboard.type(fake.codeFor(`me${appearance}@example.com`).slice(4));
    await page.waitForFunction(() => document.querySelector('[data-testid="app-root"]')?.getAttribute('data-login-gate') === 'off');
  }
  assert.deepEqual(problems, []);
});

test('a domain refusal blocks that address only; the phone keeps its digits', async () => {
  fake.methods = METHODS;
  await open('light');
  await page.getByTestId('login-go-email').click();
  await page.getByTestId('login-target').fill('me@blocked.example');
  await page.getByTestId('login-send').click();
  await page.getByTestId('login-error').waitFor();
  assert.equal(await page.getByTestId('login-send').getAttribute('aria-disabled'), 'true');
  const codeRequests = () => fake.requests.filter((r) => r.path === '/v1/auth/code').length;
  const before = codeRequests();
  await page.getByTestId('login-target').press('Enter');
  await page.waitForTimeout(300);
  assert.equal(codeRequests(), before);

  await page.keyboard.press('Escape');
  await page.getByTestId('login-go-phone').click();
  await page.getByTestId('login-target').pressSequentially('138-1234 56789');
  assert.equal(await page.getByTestId('login-target').inputValue(), '13812345678');
  await page.getByTestId('login-send').click();
  await page.getByTestId('login-code-cells').waitFor();
  assert.deepEqual(fake.requests.at(-1).body, { phone: '13812345678' });
});

test('no open method: the box on the login screen and the banner above the pages', async () => {
  fake.methods = { methods: METHODS.methods.map((m) => ({ ...m, available: false })), anyAvailable: false };
  for (const appearance of ['light', 'dark']) {
    await open(appearance);
    await page.getByTestId('banner-zero').waitFor();
    assert.equal(await gate(), 'off');
    await shot(`banner-zero-${appearance}`);
    await page.getByTestId('avatar-noaccount').click();
    await page.getByTestId('login-none').waitFor();
    await shot(`login-none-${appearance}`);
    await page.getByTestId('login-skip').click();
    assert.equal(await gate(), 'off');
    // The chat's "去登录" opens the same screen.
    await page.getByTestId('chat-noaccount').getByText('去登录').click();
    await page.getByTestId('login-none').waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await gate(), 'off');
  }
});

test('the account banner after a failed account fetch, and the sync panel, in light and dark', async () => {
  fake.methods = METHODS;
  for (const appearance of ['light', 'dark']) {
    await open(appearance, { syncEnabled: false });
    // A to-do made before the login: turning sync on asks whether it goes to the account.
    await openSeeded(page, server.url, () =>
      localStorage.setItem('nolt:todos', JSON.stringify([{ id: 'i1', title: '写周报', priority: 'mid', done: false, activity: [] }])),
    );
    const identity = `sync-${appearance}@example.com`;
    await page.getByTestId('login-go-email').click();
    await page.getByTestId('login-target').fill(identity);
    await page.getByTestId('login-send').click();
    await page.getByTestId('login-code-cells').waitFor();
    // The account fetch right after the login fails once.
    await page.route(`${SERVICE}/v1/me`, (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"message":"忙"}' }), { times: 1 });
    await page.getByTestId('otp-0').focus();
    await page.keyboard.type(fake.codeFor(identity));
    await page.getByTestId('banner-mefail').waitFor();
    await shot(`banner-mefail-${appearance}`);
    await page.getByTestId('banner-mefail').getByText('重试').click();
    await page.getByTestId('banner-mefail').waitFor({ state: 'detached' });

    await page.getByRole('button', { name: '设置' }).first().click();
    await page.locator('nav [data-section="account"]').click();
    await page.getByTestId('sync-settings').waitFor();
    await shot(`sync-off-${appearance}`);
    await page.getByTestId('sync-settings').locator('button[aria-pressed]').first().click();
    await page.getByTestId('sync-choice').waitFor();
    await shot(`sync-choice-${appearance}`);
    await page.getByTestId('sync-bring').click();
    const display = () => page.getByTestId('rail-sync').getAttribute('data-sync-display');
    await page.waitForFunction(() => document.querySelector('[data-testid="rail-sync"]')?.getAttribute('data-sync-display') === 'ok');
    await shot(`sync-ok-${appearance}`);
    assert.equal(fake.itemsOf(fake.subFor(identity)).filter((it) => it.itemId.endsWith(':i1')).length, 1);
    assert.equal(await display(), 'ok');
  }
  assert.deepEqual(problems, []);
});
