import { describe, expect, it } from 'vitest';

import type { ReminderItem } from './types';
import { nextWakeAt } from './wake';

const t = new Date('2026-12-17T10:00:00+08:00').getTime();
const MIN = 60_000;
const item = (state: ReminderItem['state'], fireAt: number, extra: Partial<ReminderItem> = {}): ReminderItem => ({
  id: `x${fireAt}`,
  kind: 'event',
  title: 'x',
  fireAt,
  state,
  ...extra,
});
const inputs = { pausedUntil: 0, quietEnd: '07:00' };

describe('nextWakeAt', () => {
  it.each([
    ['nothing planned: the next midnight', [], inputs, new Date('2026-12-18T00:00:00+08:00').getTime()],
    ['the earliest pending item', [item('pending', t + 9 * MIN), item('pending', t + 5 * MIN), item('fired', t + MIN)], inputs, t + 5 * MIN],
    ['a pending item already due: now', [item('pending', t - 3000), item('pending', t + MIN)], inputs, t],
    ['a snooze end', [item('snoozed', t - MIN, { snoozeUntil: t + 2 * MIN }), item('pending', t + 9 * MIN)], inputs, t + 2 * MIN],
    ['the end of the pause', [item('pending', t + 9 * MIN)], { ...inputs, pausedUntil: t + 4 * MIN }, t + 4 * MIN],
    ['the end of quiet hours with held items', [item('quiet_held', t - MIN)], { ...inputs, quietEnd: '10:30' }, t + 30 * MIN],
    ['a moment asked for', [], { ...inputs, extra: [t + 7 * MIN, t - MIN] }, t + 7 * MIN],
  ])('%s', (_name, items, given, expected) => {
    expect(nextWakeAt(items, t, given)).toBe(expected);
  });
});
