// When the reminder plan next changes by itself. The engine's 30 s tick alone lets a reminder ring
// up to half a minute late, and a hidden page's timers may run later still, so the service also
// wakes the engine at exactly this moment.

import { atClock } from './time';
import type { ReminderItem } from './types';

export interface WakeInputs {
  /** End of the pause, 0 = none. */
  pausedUntil: number;
  /** End of quiet hours "HH:mm": held items go out then. */
  quietEnd: string;
  /** Further moments the service wants a wake at (the weather fetch before the brief). */
  extra?: readonly number[];
}

/** The next local midnight after t. */
export function nextMidnight(t: number): number {
  const d = new Date(t);
  d.setHours(24, 0, 0, 0);
  return d.getTime();
}

/**
 * The earliest moment at which a tick would change something: t itself when an item planned just
 * now is already due (an event added a moment before its reminder time), else a later moment.
 */
export function nextWakeAt(items: readonly ReminderItem[], t: number, inputs: WakeInputs): number {
  let next = nextMidnight(t);
  const consider = (at: number | undefined) => {
    if (at !== undefined && Number.isFinite(at) && at > t && at < next) next = at;
  };
  let held = false;
  for (const item of items) {
    if (item.state === 'pending' && item.fireAt <= t) return t;
    if (item.state === 'pending') consider(item.fireAt);
    else if (item.state === 'snoozed') consider(item.snoozeUntil);
    else if (item.state === 'quiet_held') held = true;
  }
  consider(inputs.pausedUntil);
  if (held) {
    const end = atClock(t, inputs.quietEnd);
    consider(end > t ? end : end + 24 * 60 * 60_000);
  }
  for (const at of inputs.extra ?? []) consider(at);
  return next;
}
