import { describe, expect, it } from 'vitest';
import { DRAFT_SCHEMA } from './draft';

const base = { kind: 'event', title: '开会' };

function problems(value: unknown): { path: string; message: string }[] {
  const result = DRAFT_SCHEMA.safeParse(value);
  return result.success ? [] : result.error.issues.map((i) => ({ path: i.path.join('.'), message: i.message }));
}

describe('DRAFT_SCHEMA', () => {
  it.each([
    ['an offset start', { startAt: '2026-09-05T15:00:00+08:00' }],
    ['a Z start with milliseconds', { startAt: '2026-09-05T07:00:00.000Z' }],
    ['a Z due time', { dueAt: '2026-09-05T07:00:00Z' }],
    ['an HTTPS link in capitals', { url: 'HTTPS://example.com/a' }],
    ['a lead of 0', { remindBeforeMin: 0 }],
    ['a lead of 1440', { remindBeforeMin: 1440 }],
    ['a title of 200 characters', { title: '字'.repeat(200) }],
    [
      'a full custom rule',
      { repeat: 'custom', repeatCustom: { unit: 'month', monthDay: -1, every: 52, weekdays: [0, 6], until: { kind: 'count', count: 999 } } },
    ],
    ['a date end', { repeatCustom: { every: 1, weekdays: [], until: { kind: 'date', date: '2026-12-31' } } }],
    ['the other fields', { location: '会议室', priority: 'high', note: 'n', goalId: 'g1', ambiguous: ['startAt'], allDay: true }],
  ])('accepts %s', (_name, fields) => {
    expect(problems({ ...base, ...fields })).toEqual([]);
  });

  it.each([
    ['an empty title', { title: '' }, 'title'],
    ['a title of 201 characters', { title: '字'.repeat(201) }, 'title'],
    ['a start without an offset', { startAt: '2026-09-05T15:00:00' }, 'startAt'],
    ['a date without a time', { endAt: '2026-09-05' }, 'endAt'],
    ['a lead of 1441', { remindBeforeMin: 1441 }, 'remindBeforeMin'],
    ['a fractional lead', { remindBeforeMin: 1.5 }, 'remindBeforeMin'],
    ['every 0', { repeatCustom: { every: 0, weekdays: [], until: { kind: 'forever' } } }, 'repeatCustom.every'],
    ['a count of 1000', { repeatCustom: { every: 1, weekdays: [], until: { kind: 'count', count: 1000 } } }, 'repeatCustom.until.count'],
    ['a weekday 7', { repeatCustom: { every: 1, weekdays: [7], until: { kind: 'forever' } } }, 'repeatCustom.weekdays.0'],
    ['a month day 0', { repeatCustom: { every: 1, weekdays: [], monthDay: 0, until: { kind: 'forever' } } }, 'repeatCustom.monthDay'],
    ['an unknown kind', { kind: 'note' }, 'kind'],
    ['an unknown repetition', { repeat: 'yearly' }, 'repeat'],
    ['a note of 2001 characters', { note: 'x'.repeat(2001) }, 'note'],
    ['a place of 201 characters', { location: 'x'.repeat(201) }, 'location'],
    ['a goal id of 65 characters', { goalId: 'g'.repeat(65) }, 'goalId'],
  ])('rejects %s', (_name, fields, path) => {
    expect(problems({ ...base, ...fields }).map((p) => p.path)).toEqual([path]);
  });

  it('rejects a link that is not http or https with its own message', () => {
    expect(problems({ ...base, url: 'ftp://example.com' })).toEqual([{ path: 'url', message: '链接只收 http/https' }]);
    expect(problems({ ...base, url: 'javascript:alert(1)' })).toEqual([{ path: 'url', message: '链接只收 http/https' }]);
  });

  it('requires kind and title', () => {
    expect(problems({}).map((p) => p.path).sort()).toEqual(['kind', 'title']);
  });

  it('drops fields it does not know', () => {
    const result = DRAFT_SCHEMA.safeParse({ ...base, startAt: '2026-09-05T07:00:00Z', color: 'red', id: 'i1' });
    expect(result.success && result.data).toEqual({ ...base, startAt: '2026-09-05T07:00:00Z' });
  });
});
