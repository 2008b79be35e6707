import { afterEach, describe, expect, it } from 'vitest';

import { lendStoresToAutomation } from './automation';

function controlledByDriver(on: boolean) {
  Object.defineProperty(navigator, 'webdriver', { value: on, configurable: true });
}

afterEach(() => {
  delete (navigator as { webdriver?: boolean }).webdriver;
  delete window.__noltStores;
});

describe('lendStoresToAutomation', () => {
  it('under WebDriver adds to what the page lends and takes back only its own', () => {
    controlledByDriver(true);
    const prefs = {};
    const schedule = {};
    lendStoresToAutomation({ usePrefs: prefs });
    const takeBack = lendStoresToAutomation({ schedule });
    expect(window.__noltStores).toEqual({ usePrefs: prefs, schedule });
    takeBack();
    expect(window.__noltStores).toEqual({ usePrefs: prefs });
  });

  it('lends nothing to a page that no driver controls', () => {
    controlledByDriver(false);
    lendStoresToAutomation({ usePrefs: {} })();
    expect(window.__noltStores).toBeUndefined();
  });
});
