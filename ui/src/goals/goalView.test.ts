import { describe, expect, it } from 'vitest';
import { daysUntil, dueText, dueTone, firstGrapheme } from './goalView';

/** Shanghai is UTC+8: 23:30 on 5 March is 15:30 UTC, 00:10 on 6 March is 16:10 UTC on the 5th. */
const LATE = new Date(2025, 2, 5, 23, 30);
const JUST_AFTER_MIDNIGHT = new Date(2025, 2, 6, 0, 10);

describe('daysUntil, dueTone and the deadline text around midnight', () => {
  it.each([
    ['a date-only deadline is the local day', '2025-03-06', LATE, 1, 'near', '还有 1 天'],
    ['the same deadline just after midnight', '2025-03-06', JUST_AFTER_MIDNIGHT, 0, 'today', '今天到期'],
    ['a date three days back', '2025-03-03', JUST_AFTER_MIDNIGHT, -3, 'over', '3 天前就该完成'],
    ['an instant counts by its local day', '2025-03-05T16:30:00.000Z', LATE, 1, 'near', '还有 1 天'],
    ['an instant earlier the same local day', '2025-03-05T01:00:00.000Z', LATE, 0, 'today', '今天到期'],
    ['far ahead across a month', '2025-04-05', LATE, 31, 'near', '还有 31 天'],
  ] as const)('%s', (_name, targetAt, now, days, tone, text) => {
    expect(daysUntil(targetAt, now)).toBe(days);
    expect(dueTone(days)).toBe(tone);
    expect(dueText(days)).toBe(text);
  });

  it.each([undefined, '', '   ', '下周', '2025-02-30', '2025-13-01', 'not a date'])('%j counts as no deadline', (targetAt) => {
    expect(daysUntil(targetAt, LATE)).toBeNull();
    expect(dueTone(null)).toBeNull();
  });
});

describe('firstGrapheme', () => {
  it.each([
    ['  🚀 go', '🚀'],
    ['👨‍👩‍👧‍👦家', '👨‍👩‍👧‍👦'],
    ['🇨🇳', '🇨🇳'],
    ['❤️', '❤️'],
    ['学习', '学'],
    ['   ', ''],
    ['', ''],
  ])('%j gives %j', (text, want) => {
    expect(firstGrapheme(text)).toBe(want);
  });
});
