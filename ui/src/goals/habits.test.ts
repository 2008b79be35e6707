import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setClock } from '../schedule/clock';
import { setWeekStart } from '../schedule/records';
import type { Habit } from './goals';
import {
  cadenceHint,
  currentWeekDays,
  habitClickAction,
  habitDayTitle,
  habitStatusText,
  habitStreakText,
  habitTickTitle,
  maxCadenceTimes,
  parseCadenceTimes,
  periodFullText,
} from './habits';

/** Wednesday 5 March 2025, 10:00 in Shanghai. */
const TODAY = '2025-03-05';

function habit(per: 'day' | 'week', times: number, checkIns: string[] = []): Habit {
  return { id: 'h1', title: '跑步', cadence: { per, times }, checkIns, createdAt: '2025-01-01T00:00:00.000Z' };
}

beforeEach(() => {
  setClock(new Date(2025, 2, 5, 10, 0));
  setWeekStart(1);
});
afterEach(() => {
  setClock(null);
  setWeekStart(1);
});

describe('habitClickAction', () => {
  it.each([
    ['once a day, empty day, click', habit('day', 1), false, 'add'],
    ['once a day, checked day, click toggles off', habit('day', 1, [TODAY]), false, 'minus'],
    ['once a day, empty day, Ctrl does nothing', habit('day', 1), true, 'none'],
    ['once a day, checked day, Ctrl removes', habit('day', 1, [TODAY]), true, 'minus'],
    ['three a day, two done, click adds', habit('day', 3, [TODAY, TODAY]), false, 'add'],
    ['three a day, full, click says full', habit('day', 3, [TODAY, TODAY, TODAY]), false, 'full'],
    ['three a day, full, Ctrl removes', habit('day', 3, [TODAY, TODAY, TODAY]), true, 'minus'],
    ['three a day, none, Ctrl does nothing', habit('day', 3), true, 'none'],
    ['three a week, week satisfied, empty day', habit('week', 3, ['2025-03-03', '2025-03-04', '2025-03-06']), false, 'periodFull'],
    ['three a week, two done, empty day adds', habit('week', 3, ['2025-03-03', '2025-03-04']), false, 'add'],
    ['three a week, checked day toggles off', habit('week', 3, ['2025-03-03', TODAY]), false, 'minus'],
  ] as const)('%s → %s', (_name, h, modifier, want) => {
    expect(habitClickAction(h, TODAY, modifier)).toBe(want);
  });
});

describe('currentWeekDays', () => {
  it.each([
    [1, new Date(2025, 2, 5, 10), '2025-03-03', '2025-03-09'],
    [0, new Date(2025, 2, 5, 10), '2025-03-02', '2025-03-08'],
    [1, new Date(2025, 2, 9, 23, 59), '2025-03-03', '2025-03-09'],
    [0, new Date(2025, 2, 9, 0, 1), '2025-03-09', '2025-03-15'],
    [1, new Date(2024, 11, 31, 12), '2024-12-30', '2025-01-05'],
  ])('week start %i on %s runs %s – %s', (start, now, first, last) => {
    const days = currentWeekDays(start, now);
    expect(days).toHaveLength(7);
    expect([days[0], days[6]]).toEqual([first, last]);
  });
});

describe('cadence limits and hints', () => {
  it.each([
    ['day', 1, '每天打一次卡,漏一天不清零。'],
    ['day', 3, '一天里点满 3 次算够;多点了一下,Ctrl+点或右键减一次。'],
    ['day', 20, '一天里点满 20 次算够;多点了一下,Ctrl+点或右键减一次。 二十次到头了。'],
    ['week', 3, '一周打满 3 次算数,哪几天你自己定。'],
    ['week', 6, '再多就是每天了 —— 那就直接选每天。'],
  ] as const)('cadenceHint(%s, %i)', (per, times, want) => {
    expect(cadenceHint(per, times)).toBe(want);
  });

  it.each([
    ['5', 'day', 5],
    ['50', 'day', 20],
    ['9', 'week', 6],
    ['0', 'day', null],
    ['abc', 'day', null],
    ['2.5', 'day', null],
    ['', 'week', null],
    ['-3', 'day', null],
  ] as const)('typing %j for %s gives %s', (text, per, want) => {
    expect(parseCadenceTimes(text, per)).toBe(want);
  });

  it('caps a day at 20 and a week at 6', () => {
    expect([maxCadenceTimes('day'), maxCadenceTimes('week')]).toEqual([20, 6]);
  });

  it('periodFullText names the period and never says zero', () => {
    expect(periodFullText('week', 3)).toBe('这周已经打满 3 次了 —— 再打一次不算数');
    expect(periodFullText('day', 0)).toBe('这天已经打满 1 次了 —— 再打一次不算数');
  });
});

describe('card texts', () => {
  it.each([
    [habit('day', 1), '今天还没打卡', '今天打卡'],
    [habit('day', 1, [TODAY]), '今天打过了', '今天打过了,点一下取消'],
    [habit('day', 3, [TODAY, TODAY]), '今天 2 / 3 次', '今天 2/3,点一下加一次'],
    [habit('day', 3, [TODAY, TODAY, TODAY]), '今天打满了 · 3 次', '今天打满 3 次了,Ctrl+点减一次'],
    [habit('week', 3, ['2025-03-03']), '这周 1 / 3 次 · 今天没打', '今天打卡'],
    [habit('week', 2, ['2025-03-03', TODAY]), '这周够了 · 2 次 · 今天打过了', '今天打过了,点一下取消'],
  ])('status and tick tooltip of %j', (h, status, tick) => {
    expect(habitStatusText(h, TODAY)).toBe(status);
    expect(habitTickTitle(h, TODAY)).toBe(tick);
  });

  it.each([
    ['five days up to yesterday', habit('day', 1, ['2025-02-28', '2025-03-01', '2025-03-02', '2025-03-03', '2025-03-04']), '连着 5 天'],
    ['a run broken earlier, longer before', habit('day', 1, ['2025-02-20', '2025-02-21', '2025-02-22', TODAY]), '连着 1 天 · 最长 3 天'],
    ['broken', habit('day', 1, ['2025-02-20', '2025-02-21']), '断了 · 最长 2 天'],
    ['a single old day says nothing', habit('day', 1, ['2025-02-20']), null],
    ['weeks', habit('week', 1, ['2025-02-25', TODAY]), '连着 2 周达标'],
  ])('streak: %s', (_name, h, want) => {
    expect(habitStreakText(h, TODAY)?.text ?? null).toBe(want);
  });

  it.each([
    [habit('day', 3, ['2025-03-04']), '2025-03-04', '3月4日 · 1/3 次 点一下加一次;Ctrl+点 / 右键减一次'],
    [habit('day', 2, ['2025-03-04', '2025-03-04']), '2025-03-04', '3月4日 · 2/2 次 已打满;Ctrl+点 / 右键减一次'],
    [habit('day', 2), '2025-03-04', '3月4日 · 0/2 次 点一下加一次'],
    [habit('day', 1, ['2025-03-04']), '2025-03-04', '3月4日 · 已打卡,点一下取消'],
    [habit('day', 1), '2025-03-04', '3月4日'],
  ])('week-row tooltip %#', (h, day, want) => {
    expect(habitDayTitle(h, day)).toBe(want);
  });
});
