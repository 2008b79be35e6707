import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setClock } from '../schedule/clock';
import { MemoryRepo } from '../storage/testing';
import { resetWriteFailuresForTests } from '../storage/writeFailure';
import { createMemoryStore, isMemoryFaded, worryDaysLeft, type MemoryFact } from './useMemory';

const NOW = new Date('2026-03-04T01:00:00.000Z').getTime();
const DAY = 86_400_000;

let repo: MemoryRepo;

function fact(id: string, fields: Partial<MemoryFact> = {}): MemoryFact {
  return { id, text: `事实${id}`, createdAt: new Date(NOW).toISOString(), category: 'people', ...fields };
}

async function start(stored?: unknown) {
  if (stored !== undefined) repo.data.set('memories', JSON.stringify(stored));
  const store = createMemoryStore({ repo: async () => repo });
  await store.getState().hydrate();
  repo.writes.length = 0;
  return store;
}

function stored(): MemoryFact[] {
  return JSON.parse(repo.data.get('memories') ?? 'null');
}

beforeEach(() => {
  repo = new MemoryRepo();
  setClock(NOW);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  setClock(null);
  resetWriteFailuresForTests();
  vi.restoreAllMocks();
});

describe('memory categories', () => {
  it.each([
    ['最近工作压力很大', undefined, 'worry'],
    ['以后叫我小周', undefined, 'profile'],
    ['叫我小周,压力大的时候别催我', undefined, 'profile'],
    ['女儿在读三年级', undefined, 'people'],
    ['最近工作压力很大', 'people', 'people'],
  ] as const)('%s (given %s) is stored as %s', async (text, category, want) => {
    const store = await start([]);
    const id = store.getState().add(text, category ? { category } : {});
    await store.getState().writesSettled();
    expect(stored()).toEqual([{ id, text, createdAt: new Date(NOW).toISOString(), category: want }]);
  });

  it('trims and cuts the text to 200 characters, and keeps the source when given', async () => {
    const store = await start([]);
    const long = '长'.repeat(250);
    store.getState().add(`  ${long}  `, { source: { at: 'x', kind: 'said' } });
    await store.getState().writesSettled();
    expect(stored()[0].text).toBe('长'.repeat(200));
    expect(stored()[0].source).toEqual({ at: 'x', kind: 'said' });
  });
});

describe('fading worries', () => {
  const cases: Array<[string, Partial<MemoryFact>, number, number | null, boolean]> = [
    ['a worry just made', { category: 'worry' }, 0, 30, false],
    ['a worry a day and a minute old', { category: 'worry' }, DAY + 60_000, 29, false],
    ['a worry 29 days and an hour old', { category: 'worry' }, 29 * DAY + 3_600_000, 1, false],
    ['a worry exactly 30 days old', { category: 'worry' }, 30 * DAY, 0, true],
    ['a fact without a category', { category: undefined }, 400 * DAY, null, false],
    ['a profile fact', { category: 'profile' }, 400 * DAY, null, false],
  ];
  it.each(cases)('%s', (_, fields, age, left, faded) => {
    const f = fact('m1', fields);
    expect(worryDaysLeft(f, NOW + age)).toBe(left);
    expect(isMemoryFaded(f, NOW + age)).toBe(faded);
  });
});

describe('the memory store', () => {
  it('saves an empty list on a first start and reads a stored one after', async () => {
    await start();
    expect(repo.data.get('memories')).toBe('[]');
    const store = await start([fact('m5')]);
    expect(store.getState().facts.map((f) => f.id)).toEqual(['m5']);
    expect(repo.writes).toEqual([]);
  });

  it('returns the new id, and null for blank text', async () => {
    const store = await start([fact('m1', { text: '旧的' })]);
    expect(store.getState().add('   ')).toBeNull();
    const id = store.getState().add('新的');
    expect(id).toMatch(/^m\d+$/);
    expect(store.getState().facts[0]).toMatchObject({ id, text: '新的' });
    await store.getState().writesSettled();
    expect(repo.writes).toHaveLength(1);
  });

  it('never mints an id that is stored, restored or synced', async () => {
    const seed = Date.now();
    const taken = Array.from({ length: 400 }, (_, i) => fact(`m${seed + i}`));
    const store = await start(taken.slice(0, 200));
    store.getState().restore(taken[200]);
    await store.getState().applySync([...store.getState().facts, ...taken.slice(201)]);
    const known = new Set(store.getState().facts.map((f) => f.id));
    for (let i = 0; i < 5; i++) {
      const id = store.getState().add(`新${i}`)!;
      expect(known.has(id)).toBe(false);
      known.add(id);
    }
  });

  it('refuses to add before the read and after a failed one, and never overwrites a damaged document', async () => {
    const before = createMemoryStore({ repo: async () => repo });
    expect(before.getState().add('太早了')).toBeNull();

    repo.data.set('memories', '{"not":"a list"}');
    const damaged = createMemoryStore({ repo: async () => repo });
    await damaged.getState().hydrate();
    expect(damaged.getState()).toMatchObject({ hydrated: false, readOnly: true });
    expect(damaged.getState().add('写不进去')).toBeNull();
    damaged.getState().remove('m1');
    await damaged.getState().writesSettled();
    await expect(damaged.getState().flushMemory()).rejects.toThrow();
    expect(repo.data.get('memories')).toBe('{"not":"a list"}');
  });

  it('update keeps the old text for a blank one, remove drops, restore puts back first once', async () => {
    const store = await start([fact('m1', { text: '一' }), fact('m2', { text: '二' })]);
    const { update, remove, restore } = store.getState();
    update('m1', '  改过  ');
    update('m2', '   ');
    expect(store.getState().facts.map((f) => f.text)).toEqual(['改过', '二']);
    const removed = store.getState().facts[1];
    remove('m2');
    restore(removed);
    restore(removed);
    expect(store.getState().facts.map((f) => f.id)).toEqual(['m2', 'm1']);
    await store.getState().writesSettled();
    expect(stored().map((f) => f.id)).toEqual(['m2', 'm1']);
  });
});
