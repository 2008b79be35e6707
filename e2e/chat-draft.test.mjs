// The chat input's unsent line in the real app, default build: typed and left, it is in nolt.db's
// "chatDraft" and, after a restart, back in the input as it was; sent, the input and the stored
// line are empty again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, startApp, stopApp } from './lib/app.mjs';
import { kv, waitHydrated } from './lib/stores.mjs';
import { waitFor } from './lib/webdriver.mjs';

const LINE = '还没发出去的半句话';
let app;
const main = (script, args) => app.in('main', script, args);
const inputValue = () => main(`return document.querySelector('[data-testid="chat-input"]')?.value ?? null`);

before(async () => {
  app = await launchApp();
  await waitHydrated(app, ['chat']);
});

after(() => stopApp(app));

test('a line typed and not sent is back in the input after a restart', async () => {
  const input = await app.session.findElement('[data-testid="chat-input"]');
  await app.session.click(input);
  await app.session.sendKeys(input, LINE);
  await waitFor(() => kv(app.home, 'chatDraft') === LINE, { what: 'the line in nolt.db', timeoutMs: 15000 });

  await app.stop();
  app = await startApp(app.home);
  await waitHydrated(app, ['chat']);
  assert.equal(await main(`return window.__noltStores.chat.getState().draft`), LINE);
  await waitFor(async () => (await inputValue()) === LINE, { what: 'the line back in the input', timeoutMs: 15000 }).catch(async (error) => {
    throw new Error(`${error.message}; the input holds ${JSON.stringify(await inputValue())}`);
  });

  // Sent, it leaves the input and the stored line.
  await app.session.click(await app.session.findElement('[data-testid="chat-input"]'));
  await app.session.perform([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE007' }, { type: 'keyUp', value: '\uE007' }] }]);
  await waitFor(async () => (await inputValue()) === '', { what: 'the input emptied' });
  await waitFor(() => kv(app.home, 'chatDraft') === '', { what: 'the stored line emptied', timeoutMs: 15000 });
});
