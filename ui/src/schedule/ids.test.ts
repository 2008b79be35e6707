import { describe, expect, it } from 'vitest';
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
