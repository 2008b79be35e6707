import { afterEach, describe, expect, it } from 'vitest';
import { exposeStoresToAutomation } from './automationHooks';

function controlledByWebDriver(value: boolean): void {
  Object.defineProperty(navigator, 'webdriver', { value, configurable: true });
}

afterEach(() => {
  delete (navigator as { webdriver?: boolean }).webdriver;
});

describe('stores for WebDriver', () => {
  it('are not reachable from the page in a normal run', () => {
    controlledByWebDriver(false);
    const withdraw = exposeStoresToAutomation();
    expect(window.__noltStores).toBeUndefined();
    withdraw();
  });

  it('are reachable under automation, with the moment each finished reading, until withdrawn', () => {
    controlledByWebDriver(true);
    const withdraw = exposeStoresToAutomation();
    expect(Object.keys(window.__noltStores ?? {}).sort()).toEqual(['attachmentCollector', 'attachments', 'chat', 'focus', 'goals', 'localAi', 'localEngine', 'memory', 'picks', 'reminders', 'schedule']);
    expect(window.__noltHydratedAt).toEqual({});
    withdraw();
    expect(window.__noltStores).toBeUndefined();
  });
});
