// The page's sync wiring against the fake service over HTTP, when sync must not run: before the
// synced stores are read, while the switch is off and while the machine is offline. The stores
// here start unread, with what an earlier run of this account left in the repository.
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
const { openRepo } = await import('../storage/openRepo');
const { startSyncWiring, syncNow, useSyncStatus } = await import('./wiring');

const DEVICE = 'devguard0001';
const EVENT = { id: 'i1', title: '周会', startAt: '2027-01-15T10:00:00+08:00', remindBeforeMin: 15, repeat: 'none', activity: [] };
let stop: () => void = () => undefined;
let user = '';

const pushes = () => fake.service!.requests.filter((r) => r.path === '/v1/sync/push');
const pushedIds = () => pushes().flatMap((r) => (r.body as { changes: Array<{ itemId: string }> }).changes.map((c) => c.itemId));
const idle = () => vi.waitFor(() => expect(useSyncStatus.getState().phase).toBe('idle'), { timeout: 10_000 });
/** Long enough for a flush that a change would schedule (800 ms) to have run. */
const pause = () => new Promise((r) => setTimeout(r, 1500));

beforeAll(async () => {
  await usePrefs.getState().hydratePrefs();
  await usePrefs.getState().setPrefs({ syncEnabled: true });
  const account = useAccount.getState();
  await account.sendCode('me@example.com');
  await account.login('me@example.com', fake.service!.codeFor('me@example.com')!);
  user = fake.service!.subFor('me@example.com')!;
  // An earlier run synced one event of this account and stored it.
  const repo = await openRepo();
  const wire = `${DEVICE}:i1`;
  await repo.setMany([
    ['sync_device', DEVICE],
    ['events', [EVENT]],
    ['sync:ownership', { owner: { 'event/i1': user }, declined: {}, chosen: [user] }],
    ['sync:clock', 0],
    [
      'sync:' + user,
      {
        v: 1,
        snap: { event: { [wire]: { fields: { title: '周会', startAt: EVENT.startAt, remindBeforeMin: 15, repeat: 'none' }, fieldTs: {}, deletedAt: null } } },
        outbox: {},
        cursor: 0,
        stuck: {},
        pushedTotal: 1,
      },
    ],
  ]);
  stop = startSyncWiring();
});

afterAll(async () => {
  stop();
  await fake.service?.close();
});

describe('sync that must not run', () => {
  it('compares nothing before the synced stores are read, so the records they hold are not sent as deleted', async () => {
    await vi.waitFor(() => expect(useSyncStatus.getState().phase).not.toBe('off'), { timeout: 10_000 });
    await pause();
    expect(pushes()).toEqual([]);
    await Promise.all([useSchedule.getState().hydrate(), useMemory.getState().hydrate(), useGoals.getState().hydrate(), useFocus.getState().hydrate()]);
    expect(useSchedule.getState().events.map((e) => e.id)).toEqual(['i1']);
    expect(syncNow()).toBe(true);
    await vi.waitFor(() => expect(fake.service!.requests.some((r) => r.path === '/v1/sync/pull')).toBe(true), { timeout: 10_000 });
    await idle();
    expect(fake.service!.itemsOf(user)).toEqual([]);
  });

  it.each([
    ['the switch is off', 'off', () => usePrefs.getState().setPrefs({ syncEnabled: false }), () => usePrefs.getState().setPrefs({ syncEnabled: true })],
    ['the machine is offline', 'idle', () => usePrefs.getState().setOffline(true), () => usePrefs.getState().setOffline(false)],
  ])('pushes and pulls nothing while %s, and sends the change once it may', async (_why, phase, block, allow) => {
    await idle();
    const requests = fake.service!.requests.length;
    await block();
    const id = useSchedule.getState().addDraft({ kind: 'todo', title: '交报告' }, { kind: 'manual', at: new Date().toISOString() });
    await pause();
    syncNow(Date.now() + 10_000);
    await pause();
    expect(fake.service!.requests.slice(requests).filter((r) => r.path.startsWith('/v1/sync'))).toEqual([]);
    expect(useSyncStatus.getState().phase).toBe(phase);
    await allow();
    await vi.waitFor(() => expect(pushedIds()).toContain(`${DEVICE}:${String(id)}`), { timeout: 10_000 });
  });
});
