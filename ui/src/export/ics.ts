// The events as an iCalendar file for other calendar programs. A repeating event is written in
// the local zone with its TZID and VTIMEZONE: calendar programs expand BYDAY and BYMONTHDAY in the
// zone of DTSTART, so a UTC start would move a 07:30 weekday series in Beijing to Tuesday–Saturday
// and shift a series by an hour across daylight saving, and a floating start would be read in the
// reader's own zone. Its UNTIL is then in UTC, as the format requires with a zoned start. Single
// events and DTSTAMP stay in UTC. A zone the zone table does not know leaves the series floating.
import { tzlib_get_ical_block } from 'timezones-ical-library';
import { getWeekStart, type CustomRepeat, type ScheduleEvent } from '../schedule/records';

export const UID_SUFFIX = '@nolt.local';
const DEFAULT_ALARM_LEAD_MIN = 15;
const BYDAY = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

export const RRULE_BY_REPEAT: Readonly<Record<string, string>> = {
  daily: 'FREQ=DAILY',
  weekdays: 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR',
  weekly: 'FREQ=WEEKLY',
  monthly: 'FREQ=MONTHLY',
};

const pad2 = (n: number) => (n < 10 ? '0' + n : String(n));
const pad4 = (n: number) => String(n).padStart(4, '0');

/** YYYYMMDDTHHMMSSZ. */
export function icsUtc(date: Date): string {
  return (
    pad4(date.getUTCFullYear()) +
    pad2(date.getUTCMonth() + 1) +
    pad2(date.getUTCDate()) +
    'T' +
    pad2(date.getUTCHours()) +
    pad2(date.getUTCMinutes()) +
    pad2(date.getUTCSeconds()) +
    'Z'
  );
}

/** YYYYMMDDTHHMMSS in the local zone, without a zone: "floating" time. */
export function icsFloating(date: Date): string {
  return (
    pad4(date.getFullYear()) +
    pad2(date.getMonth() + 1) +
    pad2(date.getDate()) +
    'T' +
    pad2(date.getHours()) +
    pad2(date.getMinutes()) +
    pad2(date.getSeconds())
  );
}

/**
 * Text values: backslash, ";" and "," escaped, every line break (CR LF, LF or a lone CR) as "\n",
 * and other control characters dropped (tab stays), so no stored text can start a line of its
 * own. One pass over the characters; a value that needs none of it is given back as it is.
 */
export function escapeIcsText(value: string): string {
  let out = '';
  let from = 0;
  for (let i = 0; i < value.length; i++) {
    const c = value.charCodeAt(i);
    if ((c >= 0x20 && c !== 0x5c && c !== 0x3b && c !== 0x2c && c !== 0x7f) || c === 0x09) continue;
    out += value.slice(from, i);
    if (c === 0x5c) out += '\\\\';
    else if (c === 0x3b) out += '\\;';
    else if (c === 0x2c) out += '\\,';
    else if (c === 0x0a) out += '\\n';
    else if (c === 0x0d) {
      out += '\\n';
      if (value.charCodeAt(i + 1) === 0x0a) i++;
    }
    from = i + 1;
  }
  return from === 0 ? value : out + value.slice(from);
}

function wholeNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : null;
}

function untilDay(date: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  const day = match ? new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 23, 59, 59) : new Date(date);
  if (Number.isNaN(day.getTime())) return null;
  if (!match) day.setHours(23, 59, 59, 0);
  return day;
}

/**
 * The RRULE of a custom repetition; UNTIL is the end day's 23:59:59 local time, in UTC for a series
 * with a zoned start and floating for a floating one. A week rule names the week start (WKST) its
 * weeks are counted in: every 2 weeks on Sunday and Wednesday falls on other Sundays in Sunday-first
 * weeks than in Monday-first ones, and a reader assumes Monday without it.
 */
export function customRepeatRule(rule: CustomRepeat, untilForm: (date: Date) => string = icsUtc, weekStart: number = getWeekStart()): string {
  const every = Math.max(1, wholeNumber(rule.every) ?? 1);
  const parts: string[] = [];
  if (rule.unit === 'month') {
    parts.push('FREQ=MONTHLY', 'INTERVAL=' + every);
    const monthDay = wholeNumber(rule.monthDay);
    if (monthDay !== null) parts.push('BYMONTHDAY=' + monthDay);
  } else {
    parts.push('FREQ=WEEKLY', 'INTERVAL=' + every);
    const days = (Array.isArray(rule.weekdays) ? rule.weekdays : [])
      .map(wholeNumber)
      .filter((d): d is number => d !== null && d >= 0 && d <= 6);
    if (days.length > 0) parts.push('BYDAY=' + days.map((d) => BYDAY[d]).join(','));
    parts.push('WKST=' + (weekStart === 0 ? 'SU' : 'MO'));
  }
  const until = rule.until;
  if (until?.kind === 'date' && typeof until.date === 'string') {
    const day = untilDay(until.date);
    if (day) parts.push('UNTIL=' + untilForm(day));
  } else if (until?.kind === 'count') {
    const count = wholeNumber(until.count);
    if (count !== null && count > 0) parts.push('COUNT=' + count);
  }
  return parts.join(';');
}

/** The event's RRULE, or null when it does not repeat. */
export function repeatRuleOf(event: Pick<ScheduleEvent, 'repeat' | 'repeatCustom'>, untilForm: (date: Date) => string = icsUtc): string | null {
  if (event.repeat === 'custom') {
    return event.repeatCustom && typeof event.repeatCustom === 'object' ? customRepeatRule(event.repeatCustom, untilForm) : null;
  }
  return Object.hasOwn(RRULE_BY_REPEAT, event.repeat) ? RRULE_BY_REPEAT[event.repeat] : null;
}

function readTime(value: unknown): Date | null {
  if (typeof value !== 'string' && typeof value !== 'number') return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** The local zone's name and its VTIMEZONE block, or null when the zone table lacks it. */
function localZone(zone: string): { tzid: string; block: string } | null {
  try {
    const found = tzlib_get_ical_block(zone);
    if (Array.isArray(found) && typeof found[0] === 'string' && found[0].startsWith('BEGIN:VTIMEZONE')) return { tzid: zone, block: found[0] };
  } catch {
    // an unknown zone
  }
  return null;
}

/** Adds the event's lines to `lines`; a repeating event is written in `zone` when there is one. */
function addEventLines(lines: string[], event: ScheduleEvent, stamp: string, zone: { tzid: string } | null): void {
  let start = readTime(event.startAt);
  // An event whose start cannot be read has no place in a calendar; the JSON export keeps it.
  if (!start) return;
  if (event.allDay) start = new Date(start.getFullYear(), start.getMonth(), start.getDate());
  const end = readTime(event.endAt);
  const rule = repeatRuleOf(event, zone ? icsUtc : icsFloating);
  const when = (date: Date) => (!rule ? ':' + icsUtc(date) : zone ? `;TZID=${zone.tzid}:` + icsFloating(date) : ':' + icsFloating(date));
  const text = (value: unknown) => escapeIcsText(typeof value === 'string' ? value : String(value ?? ''));
  const title = text(event.title);
  lines.push('BEGIN:VEVENT', 'UID:' + text(event.id) + UID_SUFFIX, 'DTSTAMP:' + stamp, 'DTSTART' + when(start));
  if (end) lines.push('DTEND' + when(end));
  lines.push('SUMMARY:' + title);
  if (typeof event.location === 'string' && event.location !== '') lines.push('LOCATION:' + text(event.location));
  if (typeof event.note === 'string' && event.note !== '') lines.push('DESCRIPTION:' + text(event.note));
  if (rule) lines.push('RRULE:' + rule);
  const lead = wholeNumber(event.remindBeforeMin);
  lines.push(
    'BEGIN:VALARM',
    'TRIGGER:-PT' + (lead !== null && lead > 0 ? lead : DEFAULT_ALARM_LEAD_MIN) + 'M',
    'ACTION:DISPLAY',
    'DESCRIPTION:' + title,
    'END:VALARM',
    'END:VEVENT',
  );
}

/**
 * The calendar text of the events, in stored order; lines joined with CR LF, none after the last.
 * `zone` is the local zone, the one the page's own dates are in.
 */
export function buildIcs(events: readonly ScheduleEvent[], time: Date | number = Date.now(), zone: string = Intl.DateTimeFormat().resolvedOptions().timeZone): string {
  const stamp = icsUtc(new Date(time));
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Nolt//Nolt Desktop//CN', 'CALSCALE:GREGORIAN'];
  const listed = events.filter((event): event is ScheduleEvent => !!event && typeof event === 'object');
  const local = listed.some((event) => repeatRuleOf(event) !== null) ? localZone(zone) : null;
  // the zone's standard lines only: readers need not know the table's own X- properties
  if (local) lines.push(...local.block.split(/\r\n/).filter((line) => !line.startsWith('X-')));
  for (const event of listed) addEventLines(lines, event, stamp, local);
  lines.push('END:VCALENDAR');
  return lines.join('\r\n');
}
