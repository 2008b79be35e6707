// Two engines, each with its own stores and repository, against one fake service over HTTP.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createCloudClient } from '../account/cloudClient';
import { createTokenVault, memorySecretStore } from '../account/tokenVault';
import type { KvEntry } from '../storage/kvRepo';
import { startFakeCloudService, type FakeCloudService } from '../testing/fakeCloudService';
import { createSyncEngine, httpTransport, refusedIndex, userKeyOf, REQUEST_TIMEOUT_MS, TIMEOUT_TEXT, type SyncEngine, type SyncStatus, type SyncTransport } from './engine';
import { emptyState, type SyncRecord, type SyncState } from './model';

interface Device {
  id: string;
  /** The stores in memory, and as they were last saved. */
  state: SyncState;
  disk: SyncState;
  repo: Map<string, unknown>;
  engine: SyncEngine;
  status: SyncStatus;
  set(patch: Partial<SyncState>): void;
  failSaves: boolean;
  /** The next this many applies reach the stores in memory but fail to save. */
  failApplies: number;
  online: boolean;
  listeners: Set<() => void>;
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

interface EngineOptions {
  now?: () => number;
  onStatus?: (s: SyncStatus) => void;
}

/** An engine of `user` on the device's stores and repository. */
function engineOn(d: Device, id: string, transport: SyncTransport, user: string, options: EngineOptions = {}): SyncEngine {
  return createSyncEngine({
    transport,
    repo: memoryRepo(d.repo, () => d.failSaves),
    userKey: user,
    deviceId: id,
    getState: () => d.state,
    async applyState(next) {
      const failing = d.failSaves || d.failApplies > 0;
      d.state = { ...d.state, ...next };
      d.listeners.forEach((l) => l());
      if (failing) {
        d.failApplies = Math.max(0, d.failApplies - 1);
        throw new Error('store save failed');
      }
      d.disk = d.state;
    },
    subscribe: (l) => {
      d.listeners.add(l);
      return () => d.listeners.delete(l);
    },
    ready: () => true,
    canRun: () => d.online,
    onStatus: options.onStatus ?? ((s) => (d.status = s)),
    log: () => undefined,
    ...(options.now ? { now: options.now } : {}),
  });
}

async function device(
  id: string,
  transport: SyncTransport,
  user: string,
  repo = new Map<string, unknown>(),
  state = emptyState(),
  options: EngineOptions = {},
): Promise<Device> {
  const d = { id, state, disk: state, repo, failSaves: false, failApplies: 0, online: true, listeners: new Set() } as unknown as Device;
  d.set = (patch) => {
    d.state = { ...d.state, ...patch };
    d.disk = d.state;
    d.listeners.forEach((l) => l());
  };
  d.engine = engineOn(d, id, transport, user, options);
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

/** The service, refusing with a 400 every push that holds a change of the record i3. */
function refusingI3(transport: SyncTransport): SyncTransport {
  return {
    ...transport,
    async push(dev, changes) {
      const bad = changes.findIndex((c) => c.itemId.endsWith(':i3'));
      if (bad >= 0) throw Object.assign(new Error(`changes.${bad}.fields 太大`), { status: 400 });
      return transport.push(dev, changes);
    },
  };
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
    const refusing = refusingI3(transport);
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

describe('saving, stopping and stamping', () => {
  it.each([
    ['after the retry saved them', true],
    ['before any retry', false],
  ])('a store save that fails once during an apply, then a restart %s, deletes nothing anywhere', async (_when, retry) => {
    const { a, b, transport, user } = await pair();
    a.set({ events: [ev('i1', '周会'), ev('i2', '复盘')] });
    await a.engine.flush();
    b.failApplies = 1;
    await b.engine.flush();
    expect(b.status.phase).toBe('error');
    expect(b.disk.events).toEqual([]);
    if (retry) {
      await b.engine.flush();
      expect(b.status.phase).toBe('idle');
    }
    await b.engine.stop();
    // The restart reads what the stores saved.
    const again = await device('devb', transport, user, b.repo, b.disk);
    await again.engine.start();
    await again.engine.flush();
    await a.engine.flush();
    expect(cloud.itemsOf(user).filter((i) => i.deletedAt !== undefined && i.deletedAt !== null)).toEqual([]);
    expect(titles(a)).toEqual(['i1=周会', 'i2=复盘']);
    expect(titles(again)).toEqual(['deva:i1=周会', 'deva:i2=复盘']);
  });

  it('an edit made after the stores failed to save a pulled change wins on the retry and reaches the other device', async () => {
    const { a, b } = await pair();
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.flush();
    await b.engine.flush();
    a.set({ events: [{ ...a.state.events[0], title: '周会改到下午' }] });
    await a.engine.flush();
    b.failApplies = 1;
    await b.engine.flush();
    expect(b.status.phase).toBe('error');
    // The pulled title is in b's stores, unsaved; the user then edits that record.
    expect(titles(b)).toEqual(['deva:i1=周会改到下午']);
    await new Promise((r) => setTimeout(r, 5));
    b.set({ events: [{ ...b.state.events[0], title: '周会改到三点' }] });
    await b.engine.flush();
    expect(b.status).toMatchObject({ phase: 'idle', pending: 0 });
    await a.engine.flush();
    expect(titles(b)).toEqual(['deva:i1=周会改到三点']);
    expect(titles(a)).toEqual(['i1=周会改到三点']);
    // Another round on each side changes nothing.
    await b.engine.flush();
    await a.engine.flush();
    expect(titles(b)).toEqual(['deva:i1=周会改到三点']);
    expect(titles(a)).toEqual(['i1=周会改到三点']);
  });

  it('a pull still waiting when its account logs out is dropped: nothing of it reaches the next account', async () => {
    const first = await transportFor('a@example.com');
    const second = await transportFor('b@example.com');
    // Another device of the first account has a record waiting in the service.
    const elsewhere = await device('deva2', first.transport, first.user);
    await elsewhere.engine.start();
    await elsewhere.engine.flush();

    let hold = false;
    let release: (() => void) | null = null;
    const slow: SyncTransport = {
      ...first.transport,
      async pull(since, limit) {
        if (hold) await new Promise<void>((r) => (release = r));
        return first.transport.pull(since, limit);
      },
    };
    const shared = await device('devs', slow, first.user);
    await shared.engine.start();
    await shared.engine.flush();
    elsewhere.set({ events: [ev('i1', '甲的日程')] });
    await elsewhere.engine.flush();

    hold = true;
    const running = shared.engine.flush();
    await vi.waitFor(() => expect(release).not.toBeNull());
    await shared.engine.stop();
    const ownershipAfterStop = JSON.stringify(shared.repo.get('sync:ownership'));
    const statuses: SyncStatus[] = [];
    const next = engineOn(shared, 'devs', second.transport, second.user, { onStatus: (st) => statuses.push(st) });
    await next.start();
    await next.flush();
    release!();
    await running;
    await new Promise((r) => setTimeout(r, 50));
    shared.set({ events: [...shared.state.events, ev('i2', '乙的日程')] });
    await next.flush();

    expect(shared.state.events.map((e) => e.title)).toEqual(['乙的日程']);
    expect(cloud.itemsOf(second.user).map((i) => i.fields.title)).toEqual(['乙的日程']);
    expect(statuses.at(-1)?.phase).toBe('idle');
    // The stopped engine wrote nothing after its stop; what changed is the second account's claim.
    const own = shared.repo.get('sync:ownership') as { owner: Record<string, string> };
    expect(Object.values(own.owner)).not.toContain(first.user);
    expect(JSON.parse(ownershipAfterStop).owner).toEqual({});
    await next.stop();
  });

  it('an engine stopped while it was still starting stays stopped', async () => {
    const { transport, user } = await transportFor('me@example.com');
    const d = await device('deva', transport, user);
    const starting = d.engine.start();
    await d.engine.stop();
    await starting;
    d.set({ events: [ev('i1', '周会')] });
    await d.engine.flush();
    expect(d.status.phase).toBe('off');
    expect(cloud.requests.filter((r) => r.path.startsWith('/v1/sync'))).toEqual([]);
    expect(d.repo.size).toBe(0);
  });

  it('a device a day fast does not win over an edit made an hour later on the other device', async () => {
    const DAY = 86_400_000;
    let t = Date.UTC(2027, 2, 1, 2, 0, 0);
    Object.defineProperty(cloud.faults, 'skewMs', { get: () => t - Date.now(), configurable: true });
    const { transport, user } = await transportFor('me@example.com');
    const b = await device('devb', transport, user, new Map(), emptyState(), { now: () => t });
    await b.engine.start();
    await b.engine.flush();
    const a = await device('deva', transport, user, new Map(), emptyState(), { now: () => t + DAY });
    await a.engine.start();
    // Made before this device has heard the service's time.
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.flush();
    await b.engine.flush();
    expect(titles(b)).toEqual(['deva:i1=周会']);

    t += 3_600_000;
    b.set({ events: [{ ...b.state.events[0], title: '周会改到下午' }] });
    await b.engine.flush();
    await a.engine.flush();
    expect(titles(a)).toEqual(['i1=周会改到下午']);
    expect(titles(b)).toEqual(['deva:i1=周会改到下午']);
  });

  it.each([
    ['a believable service time', Date.UTC(2027, 2, 1) - 5 * 3_600_000, Date.UTC(2027, 2, 1) - 5 * 3_600_000],
    ['the start of the epoch', 0, Date.UTC(2027, 2, 1)],
    ['a year far ahead', Date.UTC(3000, 0, 1), Date.UTC(2027, 2, 1)],
  ])('stamps its first change in the service time when it is believable: %s', async (_name, serviceNow, stamped) => {
    const t = Date.UTC(2027, 2, 1);
    // The fake service adds its skew to the machine's clock: hold that clock still, so the service
    // reads exactly the time the case names, not a millisecond or two past it.
    vi.useFakeTimers({ toFake: ['Date'], now: Date.UTC(2026, 0, 1) });
    Object.defineProperty(cloud.faults, 'skewMs', { get: () => serviceNow - Date.now(), configurable: true });
    const { transport, user } = await transportFor('me@example.com');
    const a = await device('deva', transport, user, new Map(), emptyState(), { now: () => t });
    await a.engine.start();
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.flush();
    expect(cloud.itemsOf(user).map((i) => i.fieldTs.title?.[0])).toEqual([stamped]);
  });

  it('a refused change goes out again whole with the next edit of its record', async () => {
    const { transport, user } = await transportFor('me@example.com');
    let refuse = true;
    const refusing: SyncTransport = {
      ...transport,
      async push(dev, changes) {
        const bad = changes.findIndex((c) => c.itemId.endsWith(':i3'));
        if (refuse && bad >= 0) {
          refuse = false;
          throw Object.assign(new Error(`changes.${bad}.fields 太大`), { status: 400 });
        }
        return transport.push(dev, changes);
      },
    };
    const a = await device('deva', refusing, user);
    const b = await device('devb', transport, user);
    await a.engine.start();
    await b.engine.start();
    a.set({ events: [ev('i1', 'i1'), ev('i3', '周会')] });
    await a.engine.flush();
    expect(a.status).toMatchObject({ stuck: 1, pending: 0 });
    a.set({ events: [a.state.events[0], { ...a.state.events[1], title: '周会改了' }] });
    await a.engine.flush();
    expect(a.status).toMatchObject({ stuck: 0, pending: 0, phase: 'idle' });
    await b.engine.flush();
    expect(b.state.events.find((e) => e.id === 'deva:i3')).toMatchObject({ title: '周会改了', startAt: '2027-01-15T10:00:00+08:00', repeat: 'none' });
  });
});

describe('what the service sends', () => {
  const stamp = (fields: Record<string, unknown>, at: number, dev: string): Record<string, [number, string]> =>
    Object.fromEntries(Object.keys(fields).map((f) => [f, [at, dev] as [number, string]]));

  it('a pulled record that would break the pages is set aside, shown, and not stored, also after a restart', async () => {
    const { a, b, transport, user } = await pair();
    const bad = { title: '每日站会', startAt: 'not a time', remindBeforeMin: 15, repeat: 'daily' };
    const partial = { title: '没有时间的日程' };
    await transport.push('devx', [
      { kind: 'event', itemId: 'devx:bad', fields: bad, fieldTs: stamp(bad, Date.now(), 'devx') },
      { kind: 'event', itemId: 'devx:part', fields: partial, fieldTs: stamp(partial, Date.now(), 'devx') },
      { kind: 'unknown', itemId: 'devx:odd', fields: {}, fieldTs: {} },
    ]);
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.flush();
    await b.engine.flush();
    expect(b.status).toMatchObject({ phase: 'idle', setAside: 2, cloudSeq: cloud.itemsOf(user).at(-1)!.seq });
    expect(titles(b)).toEqual(['deva:i1=周会']);
    await b.engine.stop();
    const again = await device('devb', transport, user, b.repo, b.disk);
    await again.engine.start();
    await again.engine.flush();
    expect(again.status.setAside).toBe(2);
    expect(titles(again)).toEqual(['deva:i1=周会']);
    // Nothing was sent back about the records set aside.
    expect(cloud.itemsOf(user).filter((i) => i.itemId.startsWith('devx:')).map((i) => i.seq)).toHaveLength(3);
    expect(cloud.itemsOf(user).at(-1)!.itemId).toBe('deva:i1');
  });

  it.each([
    ['another account', 'foreign'],
    ['this account declined', 'declined'],
  ])('a pulled change of a record that %s owns is not merged', async (_name, how) => {
    const { a, b, transport, user } = await pair();
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.flush();
    const own = { owner: {} as Record<string, string>, declined: {} as Record<string, string[]>, chosen: [user] };
    if (how === 'foreign') own.owner['event/deva:i1'] = 'someone-else';
    else own.declined['event/deva:i1'] = [user];
    await b.engine.stop();
    b.repo.set('sync:ownership', own);
    const again = await device('devb', transport, user, b.repo, b.disk);
    await again.engine.start();
    await again.engine.flush();
    expect(again.state.events).toEqual([]);
    expect(again.status.phase).toBe('idle');
  });

  it('an edit made while its push is on the way stays queued and goes out next', async () => {
    const { transport, user } = await transportFor('me@example.com');
    let during: (() => void) | null = null;
    const editing: SyncTransport = {
      ...transport,
      async push(dev, changes, signal) {
        const reply = await transport.push(dev, changes, signal);
        const act = during;
        during = null;
        act?.();
        return reply;
      },
    };
    const a = await device('deva', editing, user);
    await a.engine.start();
    a.set({ events: [ev('i1', '周会')] });
    during = () => a.set({ events: [{ ...a.state.events[0], title: '周会改了' }] });
    await a.engine.flush();
    await a.engine.flush();
    expect(a.status.pending).toBe(0);
    expect(cloud.itemsOf(user).map((i) => i.fields.title)).toEqual(['周会', '周会改了']);
  });
});

describe('after a restart', () => {
  it.each([
    ['made and queued before the stop', true],
    ['made while the engine was stopped', false],
  ])('a deletion %s reaches the other device, and the record does not come back', async (_when, queued) => {
    const { a, b, transport, user } = await pair();
    a.set({ events: [ev('i1', '周会'), ev('i2', '复盘')] });
    await a.engine.flush();
    await b.engine.flush();
    a.online = false;
    if (queued) {
      a.set({ events: [a.state.events[1]] });
      await a.engine.flush();
      expect(a.status.pending).toBe(1);
    }
    await a.engine.stop();
    if (!queued) a.set({ events: [a.state.events[1]] });
    expect(cloud.itemsOf(user).filter((i) => typeof i.deletedAt === 'number')).toEqual([]);

    const again = await device('deva', transport, user, a.repo, a.disk);
    await again.engine.start();
    await again.engine.flush();
    await b.engine.flush();
    expect(titles(b)).toEqual(['deva:i2=复盘']);
    // Pulls after it, on both devices, leave it deleted.
    b.set({ events: [{ ...b.state.events[0], title: '复盘改了' }] });
    await b.engine.flush();
    await again.engine.flush();
    await again.engine.flush();
    expect(titles(again)).toEqual(['i2=复盘改了']);
    expect(again.status).toMatchObject({ phase: 'idle', pending: 0 });
  });

  it('starts from its stored cursor, counts and refused changes, and sends a refused change whole with the next edit', async () => {
    const { transport, user } = await transportFor('me@example.com');
    const refusing = refusingI3(transport);
    const a = await device('deva', refusing, user);
    const b = await device('devb', transport, user);
    await a.engine.start();
    await b.engine.start();
    a.set({ events: [ev('i1', '周会'), ev('i3', '评审')] });
    await a.engine.flush();
    await b.engine.flush();
    b.set({ events: [...b.state.events, ev('i9', '体检')] });
    await b.engine.flush();
    await a.engine.flush();
    const before = a.status;
    expect(before).toMatchObject({ stuck: 1, pushedTotal: 1, cloudSeq: cloud.itemsOf(user).at(-1)!.seq });
    await a.engine.stop();

    const again = await device('deva', transport, user, a.repo, a.disk);
    again.online = false;
    await again.engine.start();
    expect(again.status).toMatchObject({ stuck: 1, pushedTotal: 1, cloudSeq: before.cloudSeq, lastOkAt: before.lastOkAt });
    const pullsBefore = cloud.requests.filter((r) => r.path === '/v1/sync/pull').length;
    again.online = true;
    again.set({ events: again.state.events.map((e) => (e.id === 'i3' ? { ...e, title: '评审改期' } : e)) });
    await again.engine.flush();
    // The first pull asks only for what came after the stored cursor.
    expect(cloud.requests.filter((r) => r.path === '/v1/sync/pull').slice(pullsBefore)[0].query).toBe(`?since=${before.cloudSeq}&limit=500`);
    expect(again.status).toMatchObject({ stuck: 0, pending: 0 });
    await b.engine.flush();
    expect(b.state.events.find((e) => e.id === 'deva:i3')).toMatchObject({ title: '评审改期', startAt: '2027-01-15T10:00:00+08:00', repeat: 'none', remindBeforeMin: 15 });
  });
});

describe('when sync must not run', () => {
  it('nothing is pushed or pulled while it cannot run, and what was changed goes out once it can', async () => {
    const { transport, user } = await transportFor('me@example.com');
    const a = await device('deva', transport, user);
    a.online = false;
    await a.engine.start();
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.flush();
    await a.engine.flush();
    expect(cloud.requests.filter((r) => r.path.startsWith('/v1/sync'))).toEqual([]);
    expect(a.status).toMatchObject({ phase: 'idle', pending: 1 });
    a.online = true;
    await a.engine.flush();
    expect(cloud.itemsOf(user).map((i) => i.itemId)).toEqual(['deva:i1']);
  });

  it('nothing is compared before the stores are read: the records they hold are not sent as deleted', async () => {
    const { a, transport, user } = await pair();
    a.set({ events: [ev('i1', '周会')] });
    await a.engine.flush();
    await a.engine.stop();
    const sent = cloud.itemsOf(user).length;
    // The next start, with the stores not read yet: they show nothing.
    let read = false;
    const again = await device('deva', transport, user, a.repo, emptyState());
    again.engine = createSyncEngine({
      transport,
      repo: memoryRepo(again.repo, () => false),
      userKey: user,
      deviceId: 'deva',
      getState: () => again.state,
      applyState: async (next) => void (again.state = { ...again.state, ...next }),
      subscribe: (l) => {
        again.listeners.add(l);
        return () => again.listeners.delete(l);
      },
      ready: () => read,
      canRun: () => true,
      onStatus: (st) => (again.status = st),
      log: () => undefined,
    });
    await again.engine.start();
    await again.engine.flush();
    again.listeners.forEach((l) => l());
    await again.engine.flush();
    expect(again.status.pending).toBe(0);
    expect(cloud.itemsOf(user)).toHaveLength(sent);
    read = true;
    again.set({ events: a.disk.events });
    await again.engine.flush();
    expect(cloud.itemsOf(user)).toHaveLength(sent);
    expect(again.status).toMatchObject({ phase: 'idle', pending: 0 });
  });
});

describe('every synced field travels', () => {
  const at = (day: number, hour: number) => `2027-01-${String(day).padStart(2, '0')}T${String(hour).padStart(2, '0')}:00:00+08:00`;
  const onB = (id: string) => 'deva:' + id;
  // Per kind: the record as made on one device (every synced field, and one that stays there), the
  // same record with every synced field changed, and the ids it names as the other device reads them.
  const cases: Array<[string, keyof SyncState, SyncRecord, Record<string, unknown>, (r: Record<string, unknown>) => Record<string, unknown>]> = [
    [
      'an event', 'events',
      {
        id: 'i1', title: '周会', startAt: at(15, 10), endAt: at(15, 11), location: '三楼', remindBeforeMin: 15, repeat: 'custom',
        repeatCustom: { unit: 'week', every: 2, weekdays: [1], until: { kind: 'forever' } }, note: '带电脑', allDay: false,
        url: 'https://meet.example.com/a', doneOn: ['2027-01-15'], skippedOn: ['2027-01-29'],
        subtasks: [{ id: 'st1', title: '订会议室', done: false }], tags: ['工作'], activity: [{ at: 'x', text: '建了' }],
      },
      {
        title: '周会改到周六', startAt: at(16, 9), endAt: at(16, 10), location: '五楼', remindBeforeMin: 30, repeat: 'weekly',
        repeatCustom: { unit: 'month', every: 1, weekdays: [], until: { kind: 'count', count: 3 } }, note: '不用带', allDay: true,
        url: 'https://meet.example.com/b', doneOn: ['2027-01-16'], skippedOn: ['2027-01-30'],
        subtasks: [{ id: 'st1', title: '订会议室', done: true }, { id: 'st2', title: '发通知', done: false }], tags: ['工作', '重要'],
      },
      (r) => ({ ...r, activity: [] }),
    ],
    [
      'a to-do', 'todos',
      {
        id: 't1', title: '交报告', dueAt: at(20, 18), endAt: at(20, 19), priority: 'mid', done: false, note: '第三版', allDay: false,
        stage: 'doing', manualRank: 1, doneAt: '2027-01-10T08:00:00.000Z', postponed: [{ from: 'a', to: 'b', at: 'c', via: 'd' }],
        subtasks: [{ id: 'st1', title: '写提纲', done: false }], tags: ['工作'], goalId: 'g1', activity: [{ at: 'x', text: '建了' }],
      },
      {
        title: '交终稿', dueAt: at(21, 12), endAt: at(21, 13), priority: 'high', done: true, note: '第四版', allDay: true,
        stage: 'waiting', manualRank: 5, doneAt: '2027-01-21T04:00:00.000Z', postponed: [],
        subtasks: [{ id: 'st1', title: '写提纲', done: true }], tags: ['工作', '急'], goalId: 'g2',
      },
      (r) => ({ ...r, goalId: onB(r.goalId as string), activity: [] }),
    ],
    [
      'a time slot', 'slots',
      { id: 'l1', todoId: 't1', startAt: at(15, 14), endAt: at(15, 15), done: false, by: 'manual' },
      { todoId: 't2', startAt: at(16, 14), endAt: at(16, 16), done: true, by: 'agent' },
      (r) => ({ ...r, todoId: onB(r.todoId as string) }),
    ],
    [
      'a memory', 'facts',
      { id: 'm1', text: '喜欢喝茶', createdAt: '2027-01-01T00:00:00.000Z', category: 'profile', source: 'chat' },
      { text: '改喝咖啡了', createdAt: '2027-01-02T00:00:00.000Z', category: 'worry' },
      (r) => r,
    ],
    [
      'a goal', 'goals',
      {
        id: 'g1', title: '学会游泳', note: '每周两次', createdAt: '2027-01-01T00:00:00.000Z', archivedAt: '2027-01-05T00:00:00.000Z',
        emoji: '🏊', targetAt: '2027-06-30', targetNote: '夏天前', doneAt: '2027-01-06T00:00:00.000Z', manualRank: 2,
        habitIds: ['h1'], followUp: { askedAt: '2027-01-03' },
      },
      {
        title: '游完一千米', note: '每周三次', createdAt: '2027-01-02T00:00:00.000Z', archivedAt: '2027-01-07T00:00:00.000Z',
        emoji: '🌊', targetAt: '2027-08-31T12:00:00+08:00', targetNote: '秋天前', doneAt: '2027-01-08T00:00:00.000Z', manualRank: 7,
        habitIds: ['h1', 'h2'], followUp: { askedAt: '2027-01-09' },
      },
      (r) => ({ ...r, habitIds: (r.habitIds as string[]).map(onB) }),
    ],
    [
      'a habit', 'habits',
      {
        id: 'h1', title: '跑步', note: '早上', createdAt: '2027-01-01T00:00:00.000Z', archivedAt: '2027-01-05T00:00:00.000Z',
        cadence: { per: 'day', times: 1 }, checkIns: ['2027-01-14'],
      },
      {
        title: '夜跑', note: '晚上', createdAt: '2027-01-02T00:00:00.000Z', archivedAt: '2027-01-06T00:00:00.000Z',
        cadence: { per: 'week', times: 3 }, checkIns: ['2027-01-14', '2027-01-15'],
      },
      (r) => r,
    ],
    [
      'a focus record', 'focus',
      { id: 'f1', startAt: at(15, 9), endAt: at(15, 10), endedBy: 'done', mode: 'pomodoro', todoId: 't1', pausedMs: 0 },
      { startAt: at(16, 9), endAt: at(16, 11), endedBy: 'stopped', mode: 'stopwatch', todoId: 't2', pausedMs: 60_000 },
      (r) => ({ ...r, todoId: onB(r.todoId as string) }),
    ],
  ];

  it.each(cases)('%s arrives with every synced field, and an edit of each reaches the other device', async (_kind, list, made, edited, asSeen) => {
    const { a, b } = await pair();
    a.set({ [list]: [made] });
    await a.engine.flush();
    await b.engine.flush();
    const { activity: _a, source: _s, ...synced } = made;
    expect(b.state[list]).toEqual([asSeen({ ...synced, id: onB(made.id) })]);

    a.set({ [list]: [{ ...made, ...edited }] });
    await a.engine.flush();
    await b.engine.flush();
    expect(b.state[list]).toEqual([asSeen({ ...synced, ...edited, id: onB(made.id) })]);
  });
});

describe('the service time', () => {
  it('moves to the time the replies give after the first request, beyond the slack only, and is kept', async () => {
    const t = Date.UTC(2027, 2, 1);
    const HOUR = 3_600_000;
    let skew = HOUR;
    vi.useFakeTimers({ toFake: ['Date'], now: t });
    Object.defineProperty(cloud.faults, 'skewMs', { get: () => skew, configurable: true });
    const { transport, user } = await transportFor('me@example.com');
    const a = await device('deva', transport, user, new Map(), emptyState(), { now: () => t });
    await a.engine.start();
    const stampOf = (id: string) => cloud.itemsOf(user).find((i) => i.itemId === 'deva:' + id)?.fieldTs.title?.[0];
    const add = async (id: string) => {
      a.set({ events: [...a.state.events, ev(id, id)] });
      await a.engine.flush();
    };
    await add('i1');
    expect(stampOf('i1')).toBe(t + HOUR);
    // The service's clock moves on by two hours: the reply of the next request tells it.
    skew = 3 * HOUR;
    await a.engine.flush();
    await add('i2');
    expect(stampOf('i2')).toBe(t + 3 * HOUR);
    expect(a.repo.get('sync:clock')).toBe(3 * HOUR);
    // Within the slack it stays.
    skew = 3 * HOUR + 20_000;
    await a.engine.flush();
    await add('i3');
    expect(stampOf('i3')).toBe(t + 3 * HOUR);
    expect(a.repo.get('sync:clock')).toBe(3 * HOUR);
  });
});

describe('requests that never end', () => {
  it('a pull the service never answers fails the flush after the timeout, and the next one gets through', async () => {
    vi.useFakeTimers({ now: 1_800_000_000_000 });
    let answer = false;
    const signals: AbortSignal[] = [];
    const hanging: SyncTransport = {
      push: async () => ({ now: Date.now() }),
      pull(_since, _limit, signal) {
        if (signal) signals.push(signal);
        if (answer) return Promise.resolve({ now: Date.now(), items: [] });
        return new Promise(() => undefined);
      },
      purge: async () => ({ deleted: 0 }),
    };
    const d = await device('deva', hanging, 'u1');
    await d.engine.start();
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1);
    expect(d.status.phase).toBe('syncing');
    await vi.advanceTimersByTimeAsync(1);
    expect(d.status).toMatchObject({ phase: 'error', lastError: TIMEOUT_TEXT });
    expect(signals[0].aborted).toBe(true);
    answer = true;
    await vi.advanceTimersByTimeAsync(1000);
    expect(d.status.phase).toBe('idle');
    await d.engine.stop();
  });

  it('the requests carry the signal that gives them up', async () => {
    const seen: Array<AbortSignal | null | undefined> = [];
    const t = httpTransport(async (_path: string, init?: RequestInit) => {
      seen.push(init?.signal);
      return {} as never;
    });
    const ctl = new AbortController();
    await t.push('d', [], ctl.signal);
    await t.pull(0, 1, ctl.signal);
    await t.purge(ctl.signal);
    expect(seen).toEqual([ctl.signal, ctl.signal, ctl.signal]);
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

  it('reads the key of a token as the service issues it, whose parts hold - and _', () => {
    const part = (value: object) => Buffer.from(JSON.stringify(value)).toString('base64url');
    const token = `${part({ alg: 'HS256', typ: 'JWT' })}.${part({ sub: 'u-7_x', name: '小周?', tag: '~~~' })}.c2ln-bmF0_dXJl`;
    expect(token.split('.')[1]).toMatch(/-.*_|_.*-/);
    expect(userKeyOf(token)).toBe('u-7_x');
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
