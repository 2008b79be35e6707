// One preferences record for both windows in the real app: a change saved in the main window
// reaches the mini window at once (theme, auto-hide), and a change made in the mini window is
// saved by the main window over the newest record, never over it with a stale copy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchApp, stopApp } from './lib/app.mjs';
import { sqlite } from './lib/stores.mjs';
import { START_TIMEOUT_MS, waitFor } from './lib/webdriver.mjs';

let app;
let db;

// Before the page has created the schema the CLI complains on stderr; the poll just tries again.
const storedPrefs = () => {
  try {
    const text = sqlite(db, `select value from kv where key = 'prefs'`, { quiet: true });
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
};
const prefsIn = (label, field) => app.in(label, `return window.__noltStores.usePrefs.getState()[${JSON.stringify(field)}]`);
const setPrefsIn = (label, partial) =>
  app.in(label, `window.__noltStores.usePrefs.getState().setPrefs(${JSON.stringify(partial)}); return true;`);
const themeOf = (label) => app.in(label, `return document.documentElement.dataset.theme ?? null`);

before(async () => {
  app = await launchApp();
  db = join(app.home.env.XDG_DATA_HOME, 'app.nolt.desktop', 'nolt.db');
  for (const label of ['main', 'mini']) {
    await waitFor(() => app.in(label, 'return window.__noltStores?.usePrefs.getState().prefsHydrated === true'), {
      what: `the preferences read in the ${label} window`,
      timeoutMs: START_TIMEOUT_MS,
    });
  }
});

after(() => stopApp(app));

test('a change saved in the main window reaches the mini window', async () => {
  assert.equal(await themeOf('mini'), 'light');
  assert.equal(await prefsIn('mini', 'miniAutoHide'), true);
  await setPrefsIn('main', { appearance: 'dark', miniAutoHide: false });
  await waitFor(async () => (await themeOf('mini')) === 'dark', { what: 'the dark theme in the mini window' });
  assert.equal(await prefsIn('mini', 'miniAutoHide'), false);
  await waitFor(() => storedPrefs()?.appearance === 'dark', { what: 'the record on disk' });
});

test('a change made in the mini window is saved by the main window without undoing newer ones', async () => {
  await setPrefsIn('mini', { weekStart: 0 });
  await waitFor(() => storedPrefs()?.weekStart === 0, { what: 'the week start on disk' });
  assert.equal(await prefsIn('main', 'weekStart'), 0);
  const stored = storedPrefs();
  assert.equal(stored.appearance, 'dark');
  assert.equal(stored.miniAutoHide, false);
});
