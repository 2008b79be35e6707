// The one clock the schedule, its parsers and the reminder engine read. Tests fix it with
// `setClock`; everything else reads the wall clock.

type ClockSource = () => number;

const wallClock: ClockSource = () => Date.now();
let source: ClockSource = wallClock;

/** The current time in milliseconds since the epoch. */
export function nowMs(): number {
  return source();
}

/** The current time as a fresh Date (callers may mutate it). */
export function now(): Date {
  return new Date(source());
}

/**
 * Fixes the clock: a Date or milliseconds freeze it at that instant, a function is asked on every
 * read, null returns to the wall clock.
 */
export function setClock(value: Date | number | ClockSource | null): void {
  if (value === null) source = wallClock;
  else if (typeof value === 'function') source = value;
  else {
    const ms = typeof value === 'number' ? value : value.getTime();
    source = () => ms;
  }
}
