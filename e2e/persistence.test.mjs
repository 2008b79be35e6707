// The pages' local storage lives in the app's data folder and survives a restart, even when
// the app ends abruptly.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, startApp, stopApp } from './lib/app.mjs';
import { waitFor } from './lib/webdriver.mjs';

for (const signal of ['SIGTERM', 'SIGKILL']) {
  test(`local storage written just before a ${signal} is there after the restart`, async () => {
    let app = await launchApp();
    try {
      await waitFor(() => app.in('main', "return document.readyState === 'complete'"), { what: 'main page' });
      const value = `kept ${signal} ${Date.now()}`;
      await app.in('mini', "localStorage.setItem('nolt:restart-probe', arguments[0]); return true", [value]);
      process.kill(app.pid(), signal);
      await waitFor(() => !app.pid(), { what: 'the app to end' });
      await app.stop();

      app = await startApp(app.home);
      assert.equal(await app.in('main', "return localStorage.getItem('nolt:restart-probe')"), value);
    } finally {
      await stopApp(app);
    }
  });
}
