import { beforeEach, describe, expect, it } from 'vitest';

import type { TimeSlot } from '../records';
import { local, scheduleHarness } from './testing';

const h = scheduleHarness();
const { s, start, stored } = h;

describe('time slots', () => {
  beforeEach(() => start());

  it('keeps time slots: add, restore only new ones, clear a day by maker', async () => {
    const mine = s().addSlot('a', local(2026, 3, 4, 10), local(2026, 3, 4, 11));
    const agents = s().addSlot('c', local(2026, 3, 4, 15), local(2026, 3, 4, 16), 'agent');
    s().addSlot('c', local(2026, 3, 5, 15), local(2026, 3, 5, 16), 'agent');
    expect(s().clearSlotsOn('2026-03-04')).toBe(1);
    expect(s().slots.map((x) => x.id)).not.toContain(agents);
    const back: TimeSlot = { id: agents, todoId: 'c', startAt: local(2026, 3, 4, 15), endAt: local(2026, 3, 4, 16), by: 'agent' };
    expect(s().restoreSlots([back, s().slots[0]])).toBe(1);
    expect(s().restoreSlots([back])).toBe(0);
    s().updateSlot(mine, { done: true });
    expect(s().clearSlotsOn('2026-03-06')).toBe(0);
    expect(s().clearSlotsOn('2026-03-04', null)).toBe(2);
    expect((await stored()).slots).toMatchObject([{ todoId: 'c', startAt: local(2026, 3, 5, 15), by: 'agent' }]);
  });
});
