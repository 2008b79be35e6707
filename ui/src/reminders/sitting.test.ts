import { describe, expect, it } from 'vitest';

import { createSittingCounter } from './sitting';

const MIN = 60_000;

describe('sitting counter', () => {
  it('counts foreground time, skips long gaps and starts over after five minutes away', () => {
    let front = true;
    const c = createSittingCounter(() => front);
    let t = 0;
    const step = (ms: number) => c.sampleSitting((t += ms));
    step(0);
    for (let i = 0; i < 10; i++) step(30_000);
    expect(c.sittingMinutes()).toBe(5);
    step(6 * MIN); // the machine slept: not counted
    expect(c.sittingMinutes()).toBe(5);

    front = false;
    step(30_000);
    step(4 * MIN);
    front = true;
    step(30_000); // away 4.5 minutes: keeps counting
    expect(c.sittingMinutes()).toBe(5);

    front = false;
    step(30_000);
    step(5 * MIN);
    front = true;
    step(MIN); // away five minutes or more: starts over
    expect(c.sittingMinutes()).toBe(1);
    c.resetSitting();
    expect(c.sittingMinutes()).toBe(0);
  });
});
