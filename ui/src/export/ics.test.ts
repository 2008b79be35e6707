// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { describe, expect, it, onTestFinished } from 'vitest';
import { occurrencesOn, setWeekStart, type CustomRepeat, type RepeatKind, type ScheduleEvent } from '../schedule/records';
import { buildIcs, customRepeatRule, escapeIcsText } from './ics';

const EXPORT_TIME = new Date('2026-03-02T04:05:06.789Z');

function event(fields: Partial<ScheduleEvent>): ScheduleEvent {
  return {
    id: 'i1',
    title: '周会',
    startAt: new Date(2026, 2, 2, 7, 30).toISOString(),
    remindBeforeMin: 0,
    repeat: 'none',
    activity: [],
    ...fields,
  };
}

describe('escapeIcsText', () => {
  it.each([
    ['a;b,c', 'a\\;b\\,c'],
    ['C:\\dir', 'C:\\\\dir'],
    ['第一行\n第二行', '第一行\\n第二行'],
    ['windows\r\nline', 'windows\\nline'],
    ['lone\rCR', 'lone\\nCR'],
    ['bell\u0007tab\there\u007f\u0000', 'belltab\there'],
    ['\u000bform\u000cfeed\u000eunit\u001f', 'formfeedunit'],
    ['x\r\nEND:VEVENT\r\nBEGIN:VEVENT', 'x\\nEND:VEVENT\\nBEGIN:VEVENT'],
  ])('%j', (input, output) => {
    expect(escapeIcsText(input)).toBe(output);
  });
});

describe('buildIcs', () => {
  it('writes a single event in UTC with its escaped texts and alarm', () => {
    const text = buildIcs(
      [
        event({
          title: 'a;b,c',
          endAt: new Date(2026, 2, 2, 8, 0).toISOString(),
          location: '会议室 3',
          note: '带电脑\n带充电器',
          remindBeforeMin: 30,
        }),
      ],
      EXPORT_TIME,
    );
    expect(text.split('\r\n')).toEqual([
      'BEGIN:VCALENDAR',
      'VERSION:2.0',
      'PRODID:-//Nolt//Nolt Desktop//CN',
      'CALSCALE:GREGORIAN',
      'BEGIN:VEVENT',
      'UID:i1@nolt.local',
      'DTSTAMP:20260302T040506Z',
      'DTSTART:20260301T233000Z',
      'DTEND:20260302T000000Z',
      'SUMMARY:a\\;b\\,c',
      'LOCATION:会议室 3',
      'DESCRIPTION:带电脑\\n带充电器',
      'BEGIN:VALARM',
      'TRIGGER:-PT30M',
      'ACTION:DISPLAY',
      'DESCRIPTION:a\\;b\\,c',
      'END:VALARM',
      'END:VEVENT',
      'END:VCALENDAR',
    ]);
    expect(text.endsWith('\r\n')).toBe(false);
  });

  it('writes a repeating event in the local zone, with its VTIMEZONE and the default lead of 15 minutes', () => {
    const lines = buildIcs([event({ repeat: 'daily', endAt: new Date(2026, 2, 2, 8, 0).toISOString() })], EXPORT_TIME).split('\r\n');
    expect(lines).toContain('DTSTART;TZID=Asia/Shanghai:20260302T073000');
    expect(lines).toContain('DTEND;TZID=Asia/Shanghai:20260302T080000');
    expect(lines).toContain('RRULE:FREQ=DAILY');
    expect(lines).toContain('TRIGGER:-PT15M');
    expect(lines).toContain('DTSTAMP:20260302T040506Z');
    // the zone once, before the events, as the calendar's own component
    const zone = lines.slice(lines.indexOf('BEGIN:VTIMEZONE'), lines.indexOf('END:VTIMEZONE') + 1);
    expect(lines.indexOf('BEGIN:VTIMEZONE')).toBeGreaterThan(lines.indexOf('CALSCALE:GREGORIAN'));
    expect(lines.indexOf('END:VTIMEZONE')).toBeLessThan(lines.indexOf('BEGIN:VEVENT'));
    expect(zone).toEqual(expect.arrayContaining(['TZID:Asia/Shanghai', 'TZOFFSETTO:+0800']));
  });

  it('writes no zone without a repeating event, and leaves a series floating in a zone the table lacks', () => {
    expect(buildIcs([event({})], EXPORT_TIME)).not.toContain('VTIMEZONE');
    const lines = buildIcs([event({ repeat: 'custom', repeatCustom: { unit: 'week', every: 1, weekdays: [1], until: { kind: 'date', date: '2026-06-30' } } })], EXPORT_TIME, 'Nowhere/Land').split('\r\n');
    expect(lines).toContain('DTSTART:20260302T073000');
    expect(lines).toContain('RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO;WKST=MO;UNTIL=20260630T235959');
    expect(lines.some((l) => l.includes('VTIMEZONE'))).toBe(false);
  });

  it('starts an all-day event at its local midnight and drops events whose start cannot be read', () => {
    const lines = buildIcs(
      [event({ id: 'i2', allDay: true, startAt: new Date(2026, 2, 2, 15, 0).toISOString() }), event({ id: 'bad', startAt: 'soon' })],
      EXPORT_TIME,
    ).split('\r\n');
    expect(lines).toContain('DTSTART:20260301T160000Z');
    expect(lines.filter((l) => l.startsWith('UID:'))).toEqual(['UID:i2@nolt.local']);
  });

  it('leaves no way for stored fields to add lines of their own', () => {
    const text = buildIcs(
      [event({ id: 'i1\r\nX', title: 't\rEND:VEVENT', remindBeforeMin: '5\r\nEND:VALARM' as unknown as number })],
      EXPORT_TIME,
    );
    const lines = text.split('\r\n');
    expect(lines.filter((l) => l === 'END:VEVENT')).toHaveLength(1);
    expect(lines.filter((l) => l === 'END:VALARM')).toHaveLength(1);
    expect(lines).toContain('TRIGGER:-PT15M');
    expect(text).not.toMatch(/\r(?!\n)|(?<!\r)\n/);
  });

  it.each<[string, CustomRepeat, string]>([
    ['every week (unit absent)', { every: 1, weekdays: [], until: { kind: 'forever' } } as unknown as CustomRepeat, 'FREQ=WEEKLY;INTERVAL=1;WKST=MO'],
    [
      'every 2 weeks on Monday and Wednesday until a day',
      { unit: 'week', every: 2, weekdays: [1, 3], until: { kind: 'date', date: '2026-06-30' } },
      'FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;WKST=MO;UNTIL=20260630T155959Z',
    ],
    ['Sunday and Saturday in list order', { unit: 'week', every: 1, weekdays: [6, 0], until: { kind: 'count', count: 4 } }, 'FREQ=WEEKLY;INTERVAL=1;BYDAY=SA,SU;WKST=MO;COUNT=4'],
    ['last day of the month', { unit: 'month', every: 1, weekdays: [], monthDay: -1, until: { kind: 'forever' } }, 'FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=-1'],
    ['every 3 months, no day given', { unit: 'month', every: 3, weekdays: [], until: { kind: 'count', count: 2 } }, 'FREQ=MONTHLY;INTERVAL=3;COUNT=2'],
  ])('custom rule: %s', (_, rule, expected) => {
    expect(customRepeatRule(rule)).toBe(expected);
  });

  it.each<[0 | 1, string]>([
    [0, 'FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,WE;WKST=SU'],
    [1, 'FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,WE;WKST=MO'],
  ])('a week rule names the week start %i its weeks are counted in', (weekStart, expected) => {
    setWeekStart(weekStart);
    onTestFinished(() => setWeekStart(1));
    expect(customRepeatRule({ unit: 'week', every: 2, weekdays: [0, 3], until: { kind: 'forever' } })).toBe(expected);
  });

  it.each<[RepeatKind, string | null]>([
    ['weekdays', 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR'],
    ['weekly', 'FREQ=WEEKLY'],
    ['monthly', 'FREQ=MONTHLY'],
    ['none', null],
    ['custom', null],
  ])('repeat %s', (repeat, rule) => {
    const lines = buildIcs([event({ repeat })], EXPORT_TIME).split('\r\n');
    expect(lines.filter((l) => l.startsWith('RRULE:'))).toEqual(rule ? ['RRULE:' + rule] : []);
  });
});

// A calendar program expands the series the way RFC 5545 says; python-dateutil does exactly
// that, with the zone taken from the file's own VTIMEZONE. Each repeat kind must start at the same
// instants as the app's own occurrences, read as a reader in UTC would (a floating time would be
// taken in the reader's zone). Run by Debian's own Python, which scripts/setup gives
// python3-dateutil.
const EXPAND = `
import json, sys, io
from dateutil.rrule import rrulestr
from dateutil.tz import tzical, UTC
from datetime import timedelta
out = []
for item in json.loads(sys.stdin.read()):
    text = item['ics']
    lines = text.split('\\r\\n')
    zones = {}
    if 'BEGIN:VTIMEZONE' in text:
        block = text[text.index('BEGIN:VTIMEZONE'):text.index('END:VTIMEZONE') + len('END:VTIMEZONE')]
        cal = tzical(io.StringIO(block.replace('\\r\\n', '\\n')))
        zones = {k: cal.get(k) for k in cal.keys()}
    start = next(l for l in lines[lines.index('BEGIN:VEVENT'):] if l.startswith('DTSTART'))
    rule = next(l for l in lines if l.startswith('RRULE:'))
    r = rrulestr(start + '\\n' + rule, tzids=zones)
    first = r._dtstart
    if first.tzinfo is None:
        first = first.replace(tzinfo=UTC)
        r = rrulestr(start + '\\n' + rule).replace(dtstart=first)
    found = r.between(first - timedelta(seconds=1), first + timedelta(days=item['days'] + 1))
    out.append([d.astimezone(UTC).strftime('%Y-%m-%dT%H:%M:%SZ') for d in found])
print(json.dumps(out))
`;

describe('repeating events in a calendar program', () => {
  const DAYS = 120;
  const series: [string, Partial<ScheduleEvent>][] = [
    ['daily', { repeat: 'daily' }],
    ['weekdays', { repeat: 'weekdays' }],
    ['weekly', { repeat: 'weekly' }],
    ['monthly from the 31st', { repeat: 'monthly', startAt: '31' }],
    ['every 2 weeks Mon/Wed until a day', { repeat: 'custom', repeatCustom: { unit: 'week', every: 2, weekdays: [1, 3], until: { kind: 'date', date: '2026-05-20' } } }],
    ['every 2 weeks Sun/Wed', { repeat: 'custom', repeatCustom: { unit: 'week', every: 2, weekdays: [0, 3], until: { kind: 'forever' } } }],
    ['every 3 weeks Sat/Sun, 5 times', { repeat: 'custom', repeatCustom: { unit: 'week', every: 3, weekdays: [6, 0], until: { kind: 'count', count: 5 } } }],
    ['weekly Tue/Sat, 7 times', { repeat: 'custom', repeatCustom: { unit: 'week', every: 1, weekdays: [2, 6], until: { kind: 'count', count: 7 } } }],
    ['last day of every month', { repeat: 'custom', repeatCustom: { unit: 'month', every: 1, weekdays: [], monthDay: -1, until: { kind: 'forever' } } }],
    ['15th every 2 months, 2 times', { repeat: 'custom', repeatCustom: { unit: 'month', every: 2, weekdays: [], monthDay: 15, until: { kind: 'count', count: 2 } } }],
  ];
  const cases = series.flatMap(([name, fields]) =>
    [
      [7, 30],
      [21, 30],
    ].map(([hour, minute]) => {
      const startAt = fields.startAt === '31' ? new Date(2026, 0, 31, hour, minute) : new Date(2026, 2, 2, hour, minute);
      return { name: `${name} at ${hour}:${minute}`, event: event({ ...fields, startAt: startAt.toISOString() }), start: startAt };
    }),
  );

  it.each([1, 0])('python-dateutil expands each kind at 07:30 and 21:30 to the instants the app shows over 120 days, week start %i', (weekStart) => {
    setWeekStart(weekStart);
    onTestFinished(() => setWeekStart(1));
    const input = cases.map((c) => ({ ics: buildIcs([c.event], EXPORT_TIME), days: DAYS }));
    const expanded = JSON.parse(execFileSync('/usr/bin/python3', ['-c', EXPAND], { input: JSON.stringify(input), encoding: 'utf8' })) as string[][];
    cases.forEach((c, i) => {
      const shown: string[] = [];
      for (let n = 0; n <= DAYS; n++) {
        const day = new Date(c.start.getFullYear(), c.start.getMonth(), c.start.getDate() + n);
        if (occurrencesOn([c.event], day).length > 0) {
          const at = new Date(day.getFullYear(), day.getMonth(), day.getDate(), c.start.getHours(), c.start.getMinutes());
          shown.push(at.toISOString().replace(/\.\d{3}Z$/, 'Z'));
        }
      }
      expect({ name: c.name, starts: expanded[i] }).toEqual({ name: c.name, starts: shown });
    });
  }, 120_000);
});
