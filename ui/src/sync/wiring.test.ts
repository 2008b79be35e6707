// The page's sync wiring against the fake service over HTTP: a manual sync runs at most once in
// 2 s, however often it is asked for.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import type { FakeCloudService } from '../testing/fakeCloudService';

const fake = vi.hoisted(() => ({ service: null as FakeCloudService | null }));

vi.mock('../account/config', async () => {
  const { startFakeCloudService } = await import('../testing/fakeCloudService');
  fake.service = await startFakeCloudService();
  return { CLOUD_BASE_URL: fake.service.url, AGENT_BASE_URL: '', AGENT_ENABLED: false, MAIL_SENDER: '' };
});

const { useAccount } = await import('../account/useAccount');
const { usePrefs } = await import('../prefs');
const { useSchedule } = await import('../schedule/useSchedule');
const { useMemory } = await import('../memory/useMemory');
const { useGoals } = await import('../goals/useGoals');
const { useFocus } = await import('../focus/useFocus');
const { startSyncWiring, syncNow, useSyncStatus } = await import('./wiring');

const T0 = new Date('2026-12-17T09:00:00+08:00').getTime();
let stop: () => void = () => undefined;

const pulls = () => fake.service!.requests.filter((r) => r.path === '/v1/sync/pull').length;
const settled = () => vi.waitFor(() => expect(useSyncStatus.getState().phase).toBe('idle'), { timeout: 10_000 });
/** Waits until a manual sync has pulled and the engine is idle again. */
async function pulledOnce(before: number) {
  await vi.waitFor(() => expect(pulls()).toBe(before + 1), { timeout: 10_000 });
  await settled();
}

beforeAll(async () => {
  await Promise.all([
    usePrefs.getState().hydratePrefs(),
    useSchedule.getState().hydrate(),
    useMemory.getState().hydrate(),
    useGoals.getState().hydrate(),
    useFocus.getState().hydrate(),
  ]);
  await usePrefs.getState().setPrefs({ syncEnabled: true });
  const account = useAccount.getState();
  await account.sendCode('me@example.com');
  await account.login('me@example.com', fake.service!.codeFor('me@example.com')!);
  expect(useAccount.getState().authed).toBe(true);
  stop = startSyncWiring();
  await settled();
});

afterAll(async () => {
  stop();
  vi.useRealTimers();
  await fake.service?.close();
});

describe('a manual sync', () => {
  it('runs at most once in 2 s; a refused press does not move the window', async () => {
    // Only the clock is fake: the requests still travel.
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(T0);
    const before = pulls();
    expect(syncNow()).toBe(true);
    await pulledOnce(before);
    const after = pulls();

    vi.setSystemTime(T0 + 1500);
    expect(syncNow()).toBe(false);
    vi.setSystemTime(T0 + 1999);
    expect(syncNow()).toBe(false);
    expect(pulls()).toBe(after);

    vi.setSystemTime(T0 + 2000);
    expect(syncNow()).toBe(true);
    await pulledOnce(after);
    vi.setSystemTime(T0 + 3999);
    expect(syncNow()).toBe(false);
  });
});
