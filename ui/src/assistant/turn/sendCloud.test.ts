// Step 10 of a turn with the cloud chat in the build: a private turn never takes it.
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { usePrefs } from '../../prefs';
import { TextRepo } from '../../reminders/testKit';
import { resetToastsForTests } from '../../undo/toasts';
import { createChatStore } from '..';

const cloud = vi.hoisted(() => ({ calls: 0 }));
vi.mock('./cloudPath', () => ({
  cloudChat: { enabled: true },
  runCloudPath: async () => {
    cloud.calls += 1;
    return true;
  },
}));

describe('send with the cloud chat in the build', () => {
  beforeEach(() => {
    cloud.calls = 0;
    localStorage.clear();
    resetToastsForTests();
    usePrefs.setState({ offline: false, privacyMode: false });
  });

  it.each([
    ['an ordinary turn takes the cloud path', false, undefined, 1],
    ['a turn marked private does not', false, true, 0],
    ['privacy mode keeps every turn off it', true, undefined, 0],
  ])('%s', async (_name, privacyMode, isPrivate, calls) => {
    usePrefs.setState({ privacyMode });
    const repo = new TextRepo();
    const store = createChatStore({ repo: async () => repo, remember: () => null, forget: () => undefined, addDraft: () => undefined, privacyMode: () => privacyMode });
    await store.getState().hydrate();
    await store.getState().send('明天提醒我交报告', isPrivate === undefined ? undefined : { private: isPrivate });
    expect(cloud.calls).toBe(calls);
  });
});
