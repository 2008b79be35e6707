import { describe, expect, it } from 'vitest';

import { dayRows, periodOf } from './dayRows';
import type { ScheduleEvent, Todo } from './records';

// Times are Asia/Shanghai (+08:00), the test setup's zone.
function event(fields: Partial<ScheduleEvent> & { startAt: string }): ScheduleEvent {
  return { id: 'e', title: '事', remindBeforeMin: 15, repeat: 'none', activity: [], ...fields };
}
function todo(fields: Partial<Todo>): Todo {
  return { id: 't', title: '待办', priority: 'low', done: false, activity: [], ...fields };
}
const at = (hhmm: string, day = '2026-12-17') => `${day}T${hhmm}:00+08:00`;
const NOW = new Date(at('12:30'));

describe('dayRows', () => {
  it.each([
    [719, '上午'],
    [720, '下午'],
    [1079, '下午'],
    [1080, '晚上'],
    [0, '上午'],
  ] as const)('minute %i is %s', (minute, period) => {
    expect(periodOf(minute)).toBe(period);
    const hhmm = `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
    const rows = dayRows([event({ startAt: at(hhmm) })], [todo({ dueAt: at(hhmm) })], '2026-12-17', NOW);
    expect(rows[period].map((r) => r.time)).toEqual([hhmm, hhmm]);
  });

  it('builds each row with its marks, sorted by start, and leaves out other days and closed to-dos', () => {
    const events = [
      event({ id: 'run', title: '开会', startAt: at('12:00'), endAt: at('13:00'), location: '三楼' }),
      event({ id: 'done', title: '早操', startAt: at('07:00'), endAt: at('07:30'), repeat: 'daily' }),
      event({ id: 'all', title: '生日', startAt: at('00:00'), allDay: true }),
      event({ id: 'later', title: '晚饭', startAt: at('18:30') }),
      event({ id: 'other', title: '明天的', startAt: at('09:00', '2026-12-18') }),
      event({ id: 'weekly', title: '周会', startAt: at('16:00', '2026-12-10'), repeat: 'weekly' }),
    ];
    const todos = [
      todo({ id: 'hi', title: '交报告', dueAt: at('15:00'), priority: 'high' }),
      todo({ id: 'mid', title: '回邮件', dueAt: at('08:00'), priority: 'mid' }),
      todo({ id: 'closed', title: '已完成', dueAt: at('10:00'), done: true }),
      todo({ id: 'undated', title: '没时间' }),
      todo({ id: 'tomorrow', title: '明天', dueAt: at('10:00', '2026-12-18') }),
    ];
    const rows = dayRows(events, todos, '2026-12-17', NOW);
    const brief = (period: '上午' | '下午' | '晚上') =>
      rows[period].map((r) => [r.time, r.title, r.running, r.past, r.repeatWord ?? r.priorityWord ?? '', r.place ?? '']);
    expect(brief('上午')).toEqual([
      ['00:00', '生日', false, true, '', ''],
      ['07:00', '早操', false, true, '每天', ''],
      ['08:00', '回邮件', false, true, '中', ''],
    ]);
    expect(brief('下午')).toEqual([
      ['12:00', '开会', true, false, '', '三楼'],
      ['15:00', '交报告', false, false, '高', ''],
      ['16:00', '周会', false, false, '每周', ''],
    ]);
    expect(brief('晚上')).toEqual([['18:30', '晚饭', false, false, '', '']]);
    expect(rows['下午'][0].endMinute).toBe(780);
  });
});
