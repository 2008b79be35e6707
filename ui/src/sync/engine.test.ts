// Two engines, each with its own stores and repository, against one fake service over HTTP.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createCloudClient } from '../account/cloudClient';
import { createTokenVault, memorySecretStore } from '../account/tokenVault';
import type { KvEntry } from '../storage/kvRepo';
import { startFakeCloudService, type FakeCloudService } from '../testing/fakeCloudService';
import { createSyncEngine, httpTransport, refusedIndex, userKeyOf, type SyncEngine, type SyncStatus, type SyncTransport } from './engine';
import { emptyState, type SyncRecord, type SyncState } from './model';

interface Device {
  id: string;
  state: SyncState;
  repo: Map<string, unknown>;
  engine: SyncEngine;
  status: SyncStatus;
  set(patch: Partial<SyncState>): void;
  failSaves: boolean;
  online: boolean;
}

function memoryRepo(map: Map<string, unknown>, failing: () => boolean) {
  return {
    get: async (k: string) => (map.has(k) ? structuredClone(map.get(k)) : null),
    setMany: async (entries: readonly KvEntry[]) => {
      if (failing()) throw new Error('disk full');
      for (const [k, v] of entries) map.set(k, structuredClone(v));
    },
  };
}

async function device(id: string, transport: SyncTransport, user: string, repo = new Map<string, unknown>(), state = emptyState()): Promise<Device> {
  const listeners = new Set<() => void>();
  const d = { id, state, repo, failSaves: false, online: true } as Device;
  d.set = (patch) => {
    d.state = { ...d.state, ...patch };
    listeners.forEach((l) => l());
  };
  d.engine = createSyncEngine({
    transport,
    repo: memoryRepo(repo, () => d.failSaves),
    userKey: user,
    deviceId: id,
    getState: () => d.state,
    async applyState(next) {
      d.set(next);
      if (d.failSaves) throw new Error('store save failed');
    },
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    ready: () => true,
    canRun: () => d.online,
    onStatus: (s) => (d.status = s),
    log: () => undefined,
  });
  return d;
}

const ev = (id: string, title: string): SyncRecord => ({
  id, title, startAt: '2027-01-15T10:00:00+08:00', remindBeforeMin: 15, repeat: 'none', activity: [],
});

let cloud: FakeCloudService;

async function transportFor(identity: string): Promise<{ transport: SyncTransport; user: string }> {
  const tokens = cloud.tokensFor(identity);
  const secrets = memorySecretStore();
  await secrets.set('nolt_token', tokens.accessToken);
  await secrets.set('nolt_refresh', tokens.refreshToken);
  const client = createCloudClient({ baseUrl: cloud.url, vault: createTokenVault(secrets, undefined) });
  await client.loadTokens();
  return { transport: httpTransport(client.authedJson), user: userKeyOf(client.getToken())! };
}

async function pair() {
  const { transport, user } = await transportFor('me@example.com');
  const a = await device('deva', transport, user);
  const b = await device('devb', transport, user);
  await a.engine.start();
  await b.engine.start();
  // The first flush of each start runs to its end before the test begins.
  await a.engine.flush();
  await b.engine.flush();
  return { a, b, transport, user };
}

const titles = (d: Device) => d.state.events.map((e) => `${e.id}=${e.title}`).sort();

beforeEach(async () => {
  cloud = await startFakeCloudService();
});

afterEach(async () => {
  vi.useRealTimers();
  await cloud.close();
});

describe('two engines on the fake service', () => {
  it('converge on a capture, an edit, a deletion and its undo', async () => {
    const { a, b } = await pair();
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.flush();
    await b.engine.flush();
    expect(titles(b)).toEqual(['deva:i1=周会']);

    b.set({ events: [{ ...b.state.events[0], title: '周会改到下午' }] });
    await b.engine.flush();
    await a.engine.flush();
    expect(titles(a)).toEqual(['i1=周会改到下午']);

    const kept = a.state.events[0];
    a.set({ events: [] });
    await a.engine.flush();
    await b.engine.flush();
    expect(b.state.events).toEqual([]);

    a.set({ events: [kept] });
    await a.engine.flush();
    await b.engine.flush();
    expect(titles(b)).toEqual(['deva:i1=周会改到下午']);
    // Another round changes nothing on either side.
    await a.engine.flush();
    expect(titles(a)).toEqual(['i1=周会改到下午']);
    expect(a.status.pending).toBe(0);
  });

  it('a to-do restored from the trash comes back on the other device too', async () => {
    const { a, b } = await pair();
    const t = { id: 'i2', title: '交报告', priority: 'mid', done: false, activity: [] };
    a.set({ todos: [t] });
    await a.engine.flush();
    await b.engine.flush();
    a.set({ todos: [], trash: [{ ...t, deletedAt: new Date().toISOString() }] });
    await a.engine.flush();
    await b.engine.flush();
    expect(b.state.trash.map((r) => r.id)).toEqual(['deva:i2']);
    // The restore happens on the other device this time. Each engine's clock is the service's as
    // its replies told it, off by up to one reply's travel time: a moment later is later for both.
    await new Promise((r) => setTimeout(r, 300));
    b.set({ trash: [], todos: [{ ...t, id: 'deva:i2' }] });
    await b.engine.flush();
    await a.engine.flush();
    expect(a.state.todos.map((r) => r.id)).toEqual(['i2']);
    expect(a.state.trash).toEqual([]);
  });

  it('a dropped reply after a stored push doubles nothing, and a pull cut mid-body keeps the cursor', async () => {
    const { a, b, user } = await pair();
    a.set({ events: [ev('i1', '周会')] });
    cloud.faults.dropAfterPush = 1;
    await a.engine.flush();
    expect(a.status.phase).toBe('error');
    await a.engine.flush();
    expect(a.status.phase).toBe('idle');

    const before = b.status.cloudSeq;
    cloud.faults.dropMidPull = 1;
    await b.engine.flush();
    expect(b.status.phase).toBe('error');
    expect(b.status.cloudSeq).toBe(before);
    expect(b.state.events).toEqual([]);
    await b.engine.flush();
    expect(titles(b)).toEqual(['deva:i1=周会']);
    expect(b.status.cloudSeq).toBe(cloud.itemsOf(user).at(-1)!.seq);
  });

  it('500s keep failingSince from the first failure until a flush succeeds', async () => {
    const { a } = await pair();
    a.set({ events: [ev('i1', '周会')] });
    cloud.faults.fail500 = 2;
    await a.engine.flush();
    const since = a.status.failingSince;
    expect(since).not.toBeNull();
    await a.engine.flush();
    expect(a.status.failingSince).toBe(since);
    expect(a.status.pending).toBe(1);
    await a.engine.flush();
    expect(a.status).toMatchObject({ phase: 'idle', failingSince: null, pending: 0, lastError: '' });
  });

  it('a device two hours behind still wins with its later edit', async () => {
    const { transport, user } = await transportFor('me@example.com');
    const a = await device('deva', transport, user);
    const b = await device('devb', transport, user);
    const realNow = Date.now;
    // b's clock runs two hours slow; the service's replies correct it.
    const slow = vi.spyOn(Date, 'now').mockImplementation(() => realNow() - 7_200_000);
    await b.engine.start();
    slow.mockRestore();
    await a.engine.start();
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.flush();
    await b.engine.flush();
    vi.spyOn(Date, 'now').mockImplementation(() => realNow() - 7_200_000 + 5_000);
    b.set({ events: [{ ...b.state.events[0], title: '后改的' }] });
    await b.engine.flush();
    vi.restoreAllMocks();
    await a.engine.flush();
    expect(titles(a)).toEqual(['i1=后改的']);
  });

  it('a 400 naming one change sticks only that change', async () => {
    const { transport, user } = await transportFor('me@example.com');
    const refusing: SyncTransport = {
      ...transport,
      async push(dev, changes) {
        const bad = changes.findIndex((c) => c.itemId.endsWith(':i3'));
        if (bad >= 0) throw Object.assign(new Error(`changes.${bad}.fields 太大`), { status: 400 });
        return transport.push(dev, changes);
      },
    };
    const a = await device('deva', refusing, user);
    await a.engine.start();
    a.set({ events: ['i0', 'i1', 'i2', 'i3', 'i4'].map((id) => ev(id, id)) });
    await a.engine.flush();
    expect(a.status).toMatchObject({ phase: 'idle', stuck: 1, pending: 0, pushedTotal: 4 });
    expect(cloud.itemsOf(user).map((i) => i.itemId)).not.toContain('deva:i3');
  });

  it('a failed store save fails the flush and keeps cursor and snapshot', async () => {
    const { a, b, user } = await pair();
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.flush();
    b.failSaves = true;
    await b.engine.flush();
    expect(b.status.phase).toBe('error');
    expect(b.status.cloudSeq).toBe(0);
    b.failSaves = false;
    await b.engine.flush();
    expect(titles(b)).toEqual(['deva:i1=周会']);
    // Nothing was echoed back as b's own change.
    expect(cloud.itemsOf(user)).toHaveLength(1);
  });

  it('a restart keeps the outbox', async () => {
    const { transport, user } = await transportFor('me@example.com');
    const repo = new Map<string, unknown>();
    const a = await device('deva', transport, user, repo);
    a.online = false;
    await a.engine.start();
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.stop();
    expect(cloud.itemsOf(user)).toEqual([]);
    const again = await device('deva', transport, user, repo, a.state);
    await again.engine.start();
    await again.engine.flush();
    expect(cloud.itemsOf(user).map((i) => i.itemId)).toEqual(['deva:i1']);
  });

  it('asks before taking records that were here before the login, and takes trashed ones silently', async () => {
    const { transport, user } = await transportFor('me@example.com');
    const a = await device('deva', transport, user, new Map(), { ...emptyState(), events: [ev('i1', '老日程')] });
    await a.engine.start();
    expect(a.status.phase).toBe('needs-choice');
    expect(a.status.choice).toMatchObject({ event: 1 });
    await a.engine.choose(false);
    expect(a.status.leftBehind).toBe(1);
    a.set({ events: [...a.state.events, ev('i2', '新日程')] });
    await a.engine.flush();
    expect(cloud.itemsOf(user).map((i) => i.itemId)).toEqual(['deva:i2']);
    await a.engine.bringRest();
    expect(cloud.itemsOf(user).map((i) => i.itemId).sort()).toEqual(['deva:i1', 'deva:i2']);

    const t = await device('devt', transport, 'u9', new Map(), { ...emptyState(), trash: [{ id: 'i5', title: 'x', deletedAt: new Date().toISOString() }] });
    await t.engine.start();
    expect(t.status.phase).not.toBe('needs-choice');
  });
});

describe('timers', () => {
  function fakeTransport() {
    const calls: string[] = [];
    let fail = 0;
    const t: SyncTransport & { calls: string[]; failNext(n: number): void } = {
      calls,
      failNext: (n) => void (fail = n),
      async push(_d, changes) {
        calls.push('push:' + changes.length);
        if (fail > 0) {
          fail -= 1;
          throw new Error('boom');
        }
        return { now: Date.now() };
      },
      async pull() {
        calls.push('pull');
        return { now: Date.now(), items: [] };
      },
      purge: async () => ({ deleted: 0 }),
    };
    return t;
  }

  it('flushes 800 ms after a change, every 60 s, backs off after failures and saves 500 ms after a change', async () => {
    vi.useFakeTimers({ now: 1_800_000_000_000 });
    const t = fakeTransport();
    const repo = new Map<string, unknown>();
    const d = await device('deva', t, 'u1', repo);
    await d.engine.start();
    await vi.advanceTimersByTimeAsync(10);
    t.calls.length = 0;
    d.set({ events: [ev('i1', 'a')] });
    await vi.advanceTimersByTimeAsync(499);
    expect((repo.get('sync:u1') as { outbox: object } | undefined)?.outbox ?? {}).toEqual({});
    await vi.advanceTimersByTimeAsync(1);
    expect(Object.keys((repo.get('sync:u1') as { outbox: object }).outbox)).toEqual(['event/deva:i1']);
    await vi.advanceTimersByTimeAsync(299);
    expect(t.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.calls).toEqual(['push:1', 'pull']);

    t.calls.length = 0;
    await vi.advanceTimersByTimeAsync(60_000 - 800);
    expect(t.calls).toEqual(['pull']);

    // Failures retry after 1 s, then 2 s.
    t.calls.length = 0;
    t.failNext(2);
    d.set({ events: [ev('i1', 'b')] });
    await vi.advanceTimersByTimeAsync(800);
    expect(t.calls).toEqual(['push:1']);
    await vi.advanceTimersByTimeAsync(999);
    expect(t.calls).toEqual(['push:1']);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.calls).toEqual(['push:1', 'push:1']);
    await vi.advanceTimersByTimeAsync(1999);
    expect(t.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.calls).toEqual(['push:1', 'push:1', 'push:1', 'pull']);
    expect(d.status.phase).toBe('idle');
    await d.engine.stop();
  });
});

describe('helpers', () => {
  it.each([
    [`x.${btoa(JSON.stringify({ sub: 'u-1' })).replace(/=+$/, '')}.s`, 'u-1'],
    [`x.${Buffer.from(JSON.stringify({ sub: 'ü' })).toString('base64url')}.s`, null],
    [`x.${Buffer.from(JSON.stringify({ sub: '../etc' })).toString('base64url')}.s`, null],
    [`x.${Buffer.from(JSON.stringify({ sub: 'a'.repeat(129) })).toString('base64url')}.s`, null],
    [`x.${Buffer.from(JSON.stringify({ sub: '' })).toString('base64url')}.s`, null],
    ['nodots', null],
    ['x.!!!.y', null],
    [null, null],
  ])('user key of %s is %s', (token, key) => {
    expect(userKeyOf(token)).toBe(key);
  });

  it('reads the UTF-8 payload of a token', () => {
    const payload = Buffer.from(JSON.stringify({ name: '小周', sub: 'user@example.com' })).toString('base64url');
    expect(userKeyOf(`h.${payload}.s`)).toBe('user@example.com');
  });

  it.each([
    ['changes.3.fields 太大', 3],
    ['bad; changes.12.kind', 12],
    ['xchanges.3.', null],
    ['BAD_REQUEST', null],
  ])('refused index of %s', (message, index) => {
    expect(refusedIndex(message)).toBe(index);
  });
});
