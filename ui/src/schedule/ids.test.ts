import { describe, expect, it, vi } from 'vitest';
import { createIdSource } from './ids';

describe('an id source with two prefixes', () => {
  it('shares one counter and steps over the reserved ids of either prefix', () => {
    const ids = createIdSource(['g', 'h'], 10);
    ids.reserve(['g12', 'h13', 'i14', 7]);
    expect([ids.next('g'), ids.next('h'), ids.next('h'), ids.next('g')]).toEqual(['g11', 'h12', 'h14', 'g15']);
  });

  it('refuses a prefix it does not mint', () => {
    expect(() => createIdSource(['g', 'h']).next('m')).toThrow();
  });
});

describe('the seed', () => {
  it.each([
    ['a quarter of a second', 250],
    ['100 seconds (the old seed came round again)', 100_000],
    ['a day', 86_400_000],
  ])('a reload %s later never repeats an id of the load before', (_name, later) => {
    vi.useFakeTimers({ now: new Date('2026-03-04T09:00:00.000Z') });
    try {
      const before = createIdSource('i');
      const minted = new Set(Array.from({ length: 200 }, () => before.next()));
      vi.setSystemTime(Date.now() + later);
      const after = createIdSource('i');
      const again = Array.from({ length: 200 }, () => after.next()).filter((id) => minted.has(id));
      expect(again).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });
});
