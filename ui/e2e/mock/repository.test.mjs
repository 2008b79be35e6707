// The browser-mode repository against a real browser's local storage: the same module the page
// uses, put into the served page.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { buildRepoProbe } from '../probe/build.mjs';
import { launchChromium, serveDist } from '../lib.mjs';

let server;
let browser;
let page;

before(async () => {
  const probe = await buildRepoProbe();
  server = await serveDist();
  browser = await launchChromium();
  page = await browser.context.newPage();
  await page.goto(server.url);
  await page.getByTestId('app-root').waitFor();
  await page.addScriptTag({ content: probe });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test('openRepo gives one local-storage repository that keeps documents under "nolt:"', async () => {
  const result = await page.evaluate(async () => {
    const { openRepo, LocalStorageRepo } = window.__noltRepoProbe;
    localStorage.clear();
    const repo = await openRepo();
    const again = await openRepo();
    await repo.set('events', [{ id: 'i1', title: '周会' }]);
    await repo.set('sync:clock', null);
    await repo.set('prefs', { nickname: '小林' });
    await repo.set('prefs', { nickname: '阿青' });
    localStorage.setItem('nolt_token', 'x');
    return {
      shared: repo === again,
      // The wipe's guard wraps the repository; underneath is the one in local storage.
      local: (repo.inner ?? repo) instanceof LocalStorageRepo,
      raw: localStorage.getItem('nolt:prefs'),
      events: await repo.get('events'),
      clock: await repo.get('sync:clock'),
      missing: await repo.get('never'),
      keys: (await repo.keys()).sort(),
    };
  });
  assert.deepEqual(result, {
    shared: true,
    local: true,
    raw: '{"nickname":"阿青"}',
    events: [{ id: 'i1', title: '周会' }],
    clock: null,
    missing: null,
    keys: ['events', 'prefs', 'sync:clock'],
  });
});

test('clear removes only the "nolt:" items; unparsable text reads as null', async () => {
  const result = await page.evaluate(async () => {
    const repo = await window.__noltRepoProbe.openRepo();
    localStorage.setItem('nolt:broken', '{not json');
    const broken = await repo.get('broken');
    await repo.clear();
    return { broken, keys: await repo.keys(), token: localStorage.getItem('nolt_token') };
  });
  assert.deepEqual(result, { broken: null, keys: [], token: 'x' });
});

test('a full local storage is reported with its text and the earlier documents of a batch are put back', async () => {
  const result = await page.evaluate(async () => {
    const repo = await window.__noltRepoProbe.openRepo();
    await repo.set('todos', ['t1']);
    const big = 'x'.repeat(12 * 1024 * 1024);
    let single;
    try {
      await repo.set('huge', big);
    } catch (error) {
      single = error.message;
    }
    let batch;
    try {
      await repo.setMany([
        ['todos', []],
        ['trash', [big]],
      ]);
    } catch (error) {
      batch = error.message;
    }
    return { single, batch, todos: await repo.get('todos'), trash: await repo.get('trash') };
  });
  assert.deepEqual(result, {
    single: 'localStorage 写不进(nolt:huge)',
    batch: 'localStorage 写不进(nolt:trash)',
    todos: ['t1'],
    trash: null,
  });
});
