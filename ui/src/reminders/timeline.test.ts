import { describe, expect, it } from 'vitest';
import type { ScheduleEvent, Todo } from '../schedule/records';
import { at } from './fakeDeps';
import { event, todo } from './testKit';
import {
  careSwitchPatch,
  leadText,
  reminderRules,
  reminderStatus,
  rowTimeText,
  timelineSections,
  type TimelineRow,
  type TimelineSections,
} from './timeline';
import { CARE_DEFAULTS, type CareSettings, type ReminderItem } from './types';

const iso = (dayAndClock: string) => new Date(at(dayAndClock)).toISOString();
const care = (patch: Partial<CareSettings> = {}): CareSettings => ({ ...CARE_DEFAULTS, ...patch });

const item = (id: string, fire: string, patch: Partial<ReminderItem> = {}): ReminderItem => ({
  id,
  kind: 'event',
  title: id,
  fireAt: at(fire),
  state: 'pending',
  ...patch,
});

describe('leadText', () => {
  it.each([
    ['water gives its interval', { kind: 'care_water' as const, fireAt: at('10 11:00') }, undefined, { waterEveryH: 3 }, '距上次 3 小时'],
    ['sitting gives none', { kind: 'care_sit' as const, fireAt: at('10 11:00') }, at('10 12:00'), {}, undefined],
    ['no source time gives none', { kind: 'event' as const, fireAt: at('10 11:00') }, undefined, {}, undefined],
    ['at the start gives none', { kind: 'event' as const, fireAt: at('10 11:00') }, at('10 11:00'), {}, undefined],
    ['minutes before an event', { kind: 'event' as const, fireAt: at('10 10:45') }, at('10 11:00'), {}, '提前 15 分钟'],
    ['59 minutes stay minutes', { kind: 'todo' as const, fireAt: at('10 10:01') }, at('10 11:00'), {}, '提前 59 分钟'],
    ['hours before an event', { kind: 'event' as const, fireAt: at('10 09:00') }, at('10 11:00'), {}, '提前 2 小时'],
    ['hours before a to-do read as before its deadline', { kind: 'todo' as const, fireAt: at('10 08:20') }, at('10 11:00'), {}, '截止前 3 小时'],
  ])('%s', (_name, it, source, patch, want) => {
    expect(leadText(it, source, care(patch))).toBe(want);
  });
});

describe('reminderStatus', () => {
  const now = at('10 12:00');
  it.each([
    ['done', item('a', '10 09:00', { state: 'done' }), '已勾掉', 'success'],
    ['snoozed', item('a', '10 09:00', { state: 'snoozed', snoozeUntil: at('10 12:20') }), '12:20 再响', 'warn'],
    ['skipped with a note', item('a', '10 09:00', { state: 'skipped', note: '这次跳过' }), '这次跳过', 'faint'],
    ['skipped without one', item('a', '10 09:00', { state: 'skipped' }), '已跳过', 'faint'],
    ['held by a meeting', item('a', '10 09:00', { state: 'quiet_held', heldBy: 'meeting' }), '会议期间先压住', 'slot'],
    ['held by the pause', item('a', '10 09:00', { state: 'quiet_held', heldBy: 'paused' }), '暂停期间先压住', 'slot'],
    ['carried', item('a', '09 20:00', { state: 'quiet_held', heldBy: 'carried', carried: true }), '昨天没送到,等补发', 'slot'],
    ['held without a reason', item('a', '10 09:00', { state: 'quiet_held' }), '勿扰期间先压住', 'slot'],
    ['a held brief', item('b', '10 07:30', { kind: 'daily_brief', state: 'quiet_held', heldBy: 'quiet' }), '勿扰期间先压住(午后就不补了)', 'slot'],
    ['pending, still ahead', item('a', '10 13:00'), '还没到', 'sub'],
    ['pending, overdue', item('a', '10 11:00'), '还没响,等补发', 'warn'],
    ['fired late', item('a', '10 09:00', { state: 'fired', firedAt: at('10 09:40'), lateMin: 40, lateReason: 'wake' }), '已过 40 分钟 · 电脑刚唤醒', 'warn'],
    ['fired on time', item('a', '10 09:00', { state: 'fired', firedAt: at('10 09:00') }), '没理', 'line-strong'],
  ])('%s', (_name, it, text, tone) => {
    expect(reminderStatus(it, now)).toEqual({ text, tone });
  });
});

describe('rowTimeText', () => {
  const now = at('10 00:10');
  it.each([
    ['today', at('10 00:20'), '00:20'],
    ['tomorrow keeps the clock (its section names the day)', at('11 07:30'), '07:30'],
    ['yesterday', at('09 23:55'), '昨天'],
    ['three days back', at('07 10:00'), '3月7日'],
  ])('%s', (_name, t, want) => expect(rowTimeText(t, now)).toBe(want));
});

/** Each non-empty section as "time title lead" lines, as the page lists them. */
function listed(s: TimelineSections, now: number): Record<string, string[]> {
  const line = (row: TimelineRow) => [rowTimeText(row.at, now), row.title, row.lead ?? ''].join(' | ');
  const out: Record<string, string[]> = {};
  for (const [name, rows] of Object.entries(s) as [string, TimelineRow[]][]) if (rows.length > 0) out[name] = rows.map(line);
  return out;
}

describe('timeline sections', () => {
  const events: ScheduleEvent[] = [
    event('standup', '站会', iso('01 09:30'), { repeat: 'daily', remindBeforeMin: 15, doneOn: ['2026-03-12'] }),
    event('trip', '出差', iso('11 00:00'), { allDay: true, endAt: iso('12 00:00') }),
    event('call', '电话', iso('11 10:00'), { remindBeforeMin: 0 }),
    event('sync', '对齐', iso('12 10:00'), { remindBeforeMin: 30 }),
  ];
  const todos: Todo[] = [
    todo('report', '交报告', { dueAt: iso('10 14:00') }),
    todo('milk', '买牛奶', { dueAt: iso('11 00:00'), allDay: true }),
    todo('deck', '改幻灯片', { dueAt: iso('11 16:00') }),
    todo('closed', '早做完了', { dueAt: iso('11 12:00'), done: true }),
  ];
  const schedule = { events, todos };

  it('at 09:00: each care kind once, carried rows keyed on their own day, tomorrow as the engine will plan it', () => {
    const now = at('10 09:00');
    const items: ReminderItem[] = [
      item('brief:2026-03-10', '10 07:30', { kind: 'daily_brief', title: '早安简报', state: 'fired', firedAt: at('10 07:50'), lateMin: 20, lateReason: 'wake' }),
      item('water:2026-03-10:9', '10 09:00', { kind: 'care_water', title: '喝水', state: 'fired', firedAt: at('10 09:00') }),
      item('ev:standup:2026-03-10', '10 09:15', { refId: 'standup', title: '站会', at: at('10 09:30') }),
      item('water:2026-03-10:11', '10 11:00', { kind: 'care_water', title: '喝水' }),
      item('water:2026-03-10:13', '10 13:00', { kind: 'care_water', title: '喝水' }),
      item('td:report:2026-03-10', '10 14:00', { kind: 'todo', refId: 'report', title: '交报告', at: at('10 14:00') }),
      item('review:2026-03-10', '10 22:30', { kind: 'daily_review', title: '晚间回顾' }),
      item('ev:old:2026-03-10', '10 08:00', { title: '晨跑' }),
      item('td:x:2026-03-09', '09 20:00', { kind: 'todo', title: '昨天的', state: 'quiet_held', heldBy: 'carried', carried: true }),
      item('td:y:2026-03-07', '07 10:00', { kind: 'todo', title: '三天前的', state: 'quiet_held', heldBy: 'carried', carried: true }),
      item('td:z:2026-03-09', '09 20:00', { kind: 'todo', title: '推后的', state: 'snoozed', snoozeUntil: at('10 10:20'), carried: true }),
      item('ev:skip:2026-03-10', '10 08:30', { title: '跳过的', state: 'skipped', note: '这次跳过' }),
    ];
    expect(listed(timelineSections(items, schedule, care(), now), now)).toEqual({
      soon: ['09:15 | 站会 | 提前 15 分钟', '10:20 | 推后的 | 已推后 · 原定 20:00'],
      later: ['11:00 | 喝水 | 距上次 2 小时', '14:00 | 交报告 | ', '22:30 | 晚间回顾 | '],
      tomorrow: [
        '07:30 | 早安简报 | 明天',
        '09:00 | 出差 | 明天',
        '09:00 | 买牛奶 | 明天',
        '09:15 | 站会 | 明天 · 提前 15 分钟',
        '10:00 | 电话 | 明天',
        '16:00 | 改幻灯片 | 明天',
        '22:30 | 晚间回顾 | 明天',
      ],
      missed: ['08:00 | 晨跑 | 还没响,等补发', '昨天 | 昨天的 | 昨天没送到,等补发', '3月7日 | 三天前的 | 昨天没送到,等补发'],
      past: ['09:00 | 喝水 | 距上次 2 小时', '08:30 | 跳过的 | ', '07:30 | 早安简报 | '],
    });
  });

  it('at 23:30: a reminder snoozed past midnight and out of the next two hours is listed under tomorrow with its buttons', () => {
    const now = at('10 23:30');
    const items: ReminderItem[] = [
      item('review:2026-03-10', '10 22:30', { kind: 'daily_review', title: '晚间回顾', state: 'fired', firedAt: at('10 22:30') }),
      item('td:late:2026-03-10', '10 23:10', { kind: 'todo', title: '勿扰里的', state: 'quiet_held', heldBy: 'quiet' }),
      item('ev:soon:2026-03-10', '10 23:55', { title: '挪到零点后', state: 'snoozed', snoozeUntil: at('11 00:05'), snoozeCount: 1 }),
      item('ev:far:2026-03-10', '10 23:50', { title: '挪到两点', state: 'snoozed', snoozeUntil: at('11 02:00'), snoozeCount: 1 }),
    ];
    const sections = timelineSections(items, schedule, care({ brief: false }), now);
    expect(listed(sections, now)).toEqual({
      soon: ['00:05 | 挪到零点后 | 已推后 · 原定 23:55'],
      tomorrow: [
        '02:00 | 挪到两点 | 明天 · 已推后 · 原定 23:50',
        '09:00 | 出差 | 明天',
        '09:00 | 买牛奶 | 明天',
        '09:15 | 站会 | 明天 · 提前 15 分钟',
        '10:00 | 电话 | 明天',
        '16:00 | 改幻灯片 | 明天',
        '22:30 | 晚间回顾 | 明天',
      ],
      missed: ['23:10 | 勿扰里的 | 勿扰期间先压住'],
      past: ['22:30 | 晚间回顾 | '],
    });
    // The carried-over row is the stored item, so it keeps its buttons; planned rows have none.
    expect(sections.tomorrow[0].item?.id).toBe('ev:far:2026-03-10');
    expect(sections.tomorrow.slice(1).every((row) => row.item === undefined)).toBe(true);
  });

  it('the day after: a done occurrence is not listed, a lead of 0 rings at the start, and an event source opens its detail', () => {
    const now = at('11 21:30');
    const { tomorrow } = timelineSections([], schedule, care({ review: false, brief: false }), now);
    expect(tomorrow.map((row) => [rowTimeText(row.at, now), row.key, row.lead])).toEqual([['09:30', 'tm-ev:sync', '明天 · 提前 30 分钟']]);
    expect(tomorrow[0].src).toEqual({ kind: 'event', id: 'sync' });
  });

  it('after midnight a carried reminder snoozed to 00:20 shows its own time, not "昨天"', () => {
    const now = at('11 00:10');
    const items = [item('td:z:2026-03-10', '10 23:55', { kind: 'todo', title: '推后的', state: 'snoozed', snoozeUntil: at('11 00:20'), carried: true })];
    expect(listed(timelineSections(items, { events: [], todos: [] }, care({ brief: false, review: false }), now), now)).toEqual({
      soon: ['00:20 | 推后的 | 已推后 · 原定 23:55'],
    });
  });

  it('a snooze whose time passed without ringing moves to the past section', () => {
    const now = at('10 12:00');
    const items = [item('ev:a:2026-03-10', '10 11:00', { state: 'snoozed', snoozeUntil: at('10 11:40') })];
    const s = timelineSections(items, { events: [], todos: [] }, care({ brief: false, review: false }), now);
    expect([s.soon.length, s.later.length, s.past.map((row) => row.key)]).toEqual([0, 0, ['ev:a:2026-03-10']]);
  });
});

describe('rules', () => {
  const now = at('10 12:00');
  const water = (hour: number, state: ReminderItem['state']) => item(`water:${hour}`, `10 ${String(hour).padStart(2, '0')}:00`, { kind: 'care_water', state });

  it.each([
    [
      'water names its earliest coming prompt and counts those that rang or were skipped',
      care(),
      [water(9, 'fired'), water(11, 'skipped'), water(15, 'pending'), water(13, 'pending'), item('brief', '10 07:30', { kind: 'daily_brief', state: 'fired' })],
      { brief: '下次 明天 07:30', review: '下次 明天 22:30', water: '下次 13:00 · 今天已 2 次', quiet: '今晚 23:00 起 · 到 07:00' },
    ],
    [
      'no water left today; the review still due today',
      care({ quietStart: '22:00', quietEnd: '06:30' }),
      [water(9, 'fired'), item('review', '10 22:30', { kind: 'daily_review' })],
      { brief: '下次 明天 07:30', review: '下次 今天 22:30', water: '今天不再响 · 今天已 1 次', quiet: '今晚 22:00 起 · 到 06:30' },
    ],
    [
      'switched off, brief, review and water have no next line; sitting counts its minutes',
      care({ brief: false, review: false, careEnabled: false, sit: true }),
      [water(13, 'pending')],
      { quiet: '今晚 23:00 起 · 到 07:00' },
    ],
    [
      'sitting on shows what was counted',
      care({ sit: true }),
      [],
      { brief: '下次 明天 07:30', review: '下次 明天 22:30', water: '今天不再响 · 今天已 0 次', sit: '已坐 37 分钟', quiet: '今晚 23:00 起 · 到 07:00' },
    ],
  ])('%s', (_name, settings, items, next) => {
    const rules = reminderRules(settings, items, now, 37);
    expect(Object.fromEntries(rules.filter((r) => r.next).map((r) => [r.key, r.next]))).toEqual(next);
  });

  it('shows the settings on the right: switch states, their small texts and the value pills', () => {
    const rules = reminderRules(care({ careEnabled: false, defaultRemindMin: 0, todoRemindTime: '08:30' }), [], now, 0);
    expect(rules.map((r) => [r.key, r.on ?? r.pick, r.sub])).toEqual([
      ['brief', true, '07:30'],
      ['review', true, '22:30'],
      ['water', false, undefined],
      ['sit', false, undefined],
      ['quiet', '23:00 – 07:00', undefined],
      ['meeting', true, undefined],
      ['eventLead', '准点', undefined],
      ['todoLead', '截止当天 08:30', undefined],
    ]);
    expect(reminderRules(care({ defaultRemindMin: 30 }), [], now, 0).find((r) => r.key === 'eventLead')?.pick).toBe('提前 30 分钟');
  });

  it.each([
    ['care on flips water alone', { careEnabled: true, water: true }, 'water', { water: false }],
    ['care on turns sitting on', { careEnabled: true, sit: false }, 'sit', { sit: true }],
    ['care off turns both on for water', { careEnabled: false, water: false }, 'water', { careEnabled: true, water: true }],
    ['care off turns both on even when water was on', { careEnabled: false, water: true }, 'water', { careEnabled: true, water: true }],
    ['care off turns both on for sitting', { careEnabled: false, sit: false }, 'sit', { careEnabled: true, sit: true }],
  ] as const)('the care switch: %s', (_name, patch, field, want) => {
    expect(careSwitchPatch(care(patch), field)).toEqual(want);
  });
});
