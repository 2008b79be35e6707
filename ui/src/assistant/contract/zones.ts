// Wall-clock reading in a named time zone for the assistant: the model is told times in the
// user's zone, and the tools phrase their cards in it. One formatter is kept per zone; a zone the
// platform refuses falls back to the device's own clock and is reported once per (zone, place).

export const WEEKDAY_NAMES = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'] as const;

export interface ZoneParts {
  year: number;
  month: number;
  day: number;
  /** 0 = Sunday. */
  weekday: number;
  hour: number;
  minute: number;
  second: number;
}

export interface ZoneTelemetry {
  badTimeZone(zone: string, place: string): void;
}

const formatters = new Map<string, Intl.DateTimeFormat | null>();
const reported = new Set<string>();
let telemetry: ZoneTelemetry | null = null;

/** Hands the telemetry port to the zone functions; only the first one given is kept. */
export function useZoneTelemetry(port: ZoneTelemetry | undefined): void {
  if (!telemetry && port) telemetry = port;
}

/** Tests only: forgets the telemetry port and which zones were reported. */
export function resetZonesForTests(): void {
  telemetry = null;
  reported.clear();
}

/** Reports a refused zone once for each place that met it; never throws. */
export function reportBadTimeZone(zone: string, place: string): void {
  const key = `${zone}\u0000${place}`;
  if (reported.has(key)) return;
  reported.add(key);
  try {
    telemetry?.badTimeZone(zone, place);
  } catch {
    // A failing report must never break the text it was phrasing.
  }
}

function formatterFor(zone: string): Intl.DateTimeFormat | null {
  if (formatters.has(zone)) return formatters.get(zone)!;
  let formatter: Intl.DateTimeFormat | null = null;
  try {
    if (zone) {
      formatter = new Intl.DateTimeFormat('en-US', {
        timeZone: zone,
        hourCycle: 'h23',
        year: 'numeric',
        month: 'numeric',
        day: 'numeric',
        weekday: 'short',
        hour: 'numeric',
        minute: 'numeric',
        second: 'numeric',
      });
    }
  } catch (error) {
    if (!(error instanceof RangeError)) throw error;
  }
  formatters.set(zone, formatter);
  return formatter;
}

const WEEKDAY_INDEX: Record<string, number> = { Sun: 0, Mon: 1, Tue: 2, Wed: 3, Thu: 4, Fri: 5, Sat: 6 };

/** Whether the platform can read this zone name. */
export function isKnownZone(zone: string | undefined): zone is string {
  return !!zone && formatterFor(zone) !== null;
}

function localParts(ms: number): ZoneParts {
  const d = new Date(ms);
  return {
    year: d.getFullYear(),
    month: d.getMonth() + 1,
    day: d.getDate(),
    weekday: d.getDay(),
    hour: d.getHours(),
    minute: d.getMinutes(),
    second: d.getSeconds(),
  };
}

/** The wall-clock parts of an instant in the zone, or null when the zone is refused. */
export function partsInZone(ms: number, zone: string | undefined): ZoneParts | null {
  const formatter = zone ? formatterFor(zone) : null;
  if (!formatter || !Number.isFinite(ms)) return null;
  const parts: Record<string, string> = {};
  for (const part of formatter.formatToParts(ms)) parts[part.type] = part.value;
  return {
    year: Number(parts.year),
    month: Number(parts.month),
    day: Number(parts.day),
    weekday: WEEKDAY_INDEX[parts.weekday] ?? -1,
    // Some engines print midnight as 24 even in the 23-hour cycle.
    hour: Number(parts.hour) % 24,
    minute: Number(parts.minute),
    second: Number(parts.second),
  };
}

/** Parts in the zone, else the device's own, reporting the refused zone for the place. */
export function partsOrLocal(ms: number, zone: string | undefined, place: string): { parts: ZoneParts; inZone: boolean } {
  const parts = partsInZone(ms, zone);
  if (parts) return { parts, inZone: true };
  reportBadTimeZone(String(zone ?? ''), place);
  return { parts: localParts(ms), inZone: false };
}

/** Minutes the zone's wall clock stands ahead of UTC at the instant, or null for a refused zone. */
export function zoneOffsetMinutes(ms: number, zone: string | undefined): number | null {
  const p = partsInZone(ms, zone);
  if (!p) return null;
  const wall = Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second);
  return Math.round((wall - Math.floor(ms / 1000) * 1000) / 60_000);
}

const pad = (n: number) => String(n).padStart(2, '0');

export function dayKeyOf(p: Pick<ZoneParts, 'year' | 'month' | 'day'>): string {
  return `${p.year}-${pad(p.month)}-${pad(p.day)}`;
}

/** The calendar day `days` after the given day key (days may be negative). */
export function addDaysToKey(key: string, days: number): string {
  const [y, m, d] = key.split('-').map(Number);
  const t = new Date(Date.UTC(y, m - 1, d + days));
  return `${t.getUTCFullYear()}-${pad(t.getUTCMonth() + 1)}-${pad(t.getUTCDate())}`;
}

/** Whole calendar days from day key a to day key b. */
export function daysBetweenKeys(a: string, b: string): number {
  const utc = (key: string) => {
    const [y, m, d] = key.split('-').map(Number);
    return Date.UTC(y, m - 1, d);
  };
  return Math.round((utc(b) - utc(a)) / 86_400_000);
}

/** Weekday (0 = Sunday) of a day key, which a calendar date fixes whatever the zone. */
export function weekdayOfKey(key: string): number {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d)).getUTCDay();
}

/** Today's day key in the zone, or null (reported for the place) when the zone is refused. */
export function zoneToday(now: number, zone: string, place: string): string | null {
  const p = partsInZone(now, zone);
  if (p) return dayKeyOf(p);
  reportBadTimeZone(zone, place);
  return null;
}

export { pad };
