// Pictures of the main window to look at, not to compare, under build/screenshots/.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { waitFor } from './webdriver.mjs';

export const SHOTS = resolve(import.meta.dirname, '..', '..', 'build', 'screenshots');

/** Sizes the main window's page to 1280 × 800. */
export async function mainAt1280(app) {
  await app.session.switchTo(app.windows.main);
  await app.session.setWindowRect({ width: 1280, height: 800 });
  await waitFor(async () => (await app.in('main', `return [innerWidth, innerHeight].join('x')`)) === '1280x800', {
    what: 'the window at 1280 × 800',
  });
}

/** `<name>-light.png` and `<name>-dark.png` of the main window as it is now; the light theme stays. */
export async function pictureMain(app, name) {
  mkdirSync(SHOTS, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await app.in('main', `document.documentElement.setAttribute('data-theme', arguments[0]);`, [theme]);
    await new Promise((r) => setTimeout(r, 400));
    const png = Buffer.from(await app.session.screenshot(), 'base64');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1280, 800], `${name} at 1280 × 800`);
    writeFileSync(join(SHOTS, `${name}-${theme}.png`), png);
  }
  await app.in('main', `document.documentElement.setAttribute('data-theme', 'light');`);
}
