// Local wall-clock arithmetic on plain millisecond times: the engine runs every 30 s over a day's
// plan, so it works on numbers and the platform's local calendar rather than date objects.

const pad2 = (n: number): string => String(n).padStart(2, '0');

/** Hours and minutes of a clock setting "HH:mm"; an empty or missing part reads as 0. */
export function parseClock(text: string | undefined | null): { hour: number; minute: number } {
  const [h, m] = String(text ?? '').split(':');
  const hour = Number.parseInt(h ?? '', 10);
  const minute = Number.parseInt(m ?? '', 10);
  return { hour: Number.isFinite(hour) ? hour : 0, minute: Number.isFinite(minute) ? minute : 0 };
}

/** Minutes since local midnight. */
export function minuteOfDay(t: number): number {
  const d = new Date(t);
  return d.getHours() * 60 + d.getMinutes();
}

/** The local day of t at the given hour and minute, zero seconds. */
export function atLocalTime(t: number, hour: number, minute = 0): number {
  const d = new Date(t);
  d.setHours(hour, minute, 0, 0);
  return d.getTime();
}

/** The local day of t at a clock setting "HH:mm". */
export function atClock(t: number, clock: string | undefined | null): number {
  const { hour, minute } = parseClock(clock);
  return atLocalTime(t, hour, minute);
}

/** The same local time of day, n calendar days earlier. */
export function daysBefore(t: number, n: number): number {
  const d = new Date(t);
  d.setDate(d.getDate() - n);
  return d.getTime();
}

/** Local clock text "HH:mm". */
export function clockText(t: number): string {
  const d = new Date(t);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}
