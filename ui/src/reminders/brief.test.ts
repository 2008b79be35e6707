import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { setClock } from '../schedule/clock';
import { buildEveningReview, buildMorningBrief } from './brief';
import { event, todo } from './testKit';

const at = (clock: string, day = '2026-12-17') => new Date(`${day}T${clock}:00+08:00`).toISOString();

beforeEach(() => setClock(new Date('2026-12-17T06:50:00+08:00')));
afterEach(() => setClock(null));

describe('buildMorningBrief', () => {
  const allDay = (id: string, title: string) => event(id, title, at('00:00'), { allDay: true });
  it.each([
    ['nothing today, no nickname', '', [], [], '', { title: '早,你好。今天没有安排。', body: '' }],
    [
      'one timed event with a place',
      '小林',
      [event('e1', '周会', at('09:30'), { location: '3 楼' })],
      [],
      '',
      { title: '早,小林。今天 1 件事,09:30 周会。', body: '09:30  周会 · 3 楼' },
    ],
    [
      'two all-day and three timed, with weather and open to-dos',
      '',
      [
        event('e3', '午饭', at('12:00')),
        allDay('a1', '出差'),
        event('e1', '站会', at('09:00')),
        allDay('a2', '生日'),
        event('e2', '评审', at('10:00')),
        event('x', '明天', at('09:00', '2026-12-18')),
      ],
      [todo('t1', '交周报'), todo('t2', '买菜', { dueAt: at('09:00', '2026-12-20') }), todo('t3', '旧的', { done: true })],
      '上海今天晴 3–9°C',
      {
        title: '早,你好。今天 5 件事,最早 09:00 站会。',
        body: '全天  出差\n全天  生日\n09:00  站会\n还有 2 件\n上海今天晴 3–9°C · 2 条待办',
      },
    ],
    ['only all-day', '', [allDay('a1', '出差')], [], '', { title: '早,你好。今天 1 件事。', body: '全天  出差' }],
  ])('%s', (_name, nickname, events, todos, extra, expected) => {
    expect(buildMorningBrief(nickname, events, todos, extra)).toEqual(expected);
  });
});

describe('buildEveningReview', () => {
  it.each([
    ['nothing due', [todo('t1', '以后', { dueAt: at('09:00', '2026-12-19') }), todo('t2', '没日子')], '今天没有待办到期。', 0],
    [
      'two done today, one overdue',
      [
        todo('d1', 'a', { done: true, doneAt: at('09:00') }),
        todo('d2', 'b', { done: true, doneAt: at('10:00') }),
        todo('d3', 'c', { done: true, doneAt: at('10:00', '2026-12-16') }),
        todo('u1', 'd', { dueAt: at('09:00', '2026-12-15') }),
      ],
      '今天完成 2/3 项待办。还有 1 条未完成,要顺延到明天吗?',
      1,
    ],
    [
      'all done',
      [todo('d1', 'a', { done: true, doneAt: at('09:00') }), todo('d2', 'b', { done: true, doneAt: at('09:00') }), todo('d3', 'c', { done: true, doneAt: at('09:00') })],
      '今天完成 3/3 项待办。全部清完,漂亮。',
      0,
    ],
  ])('%s', (_name, todos, text, undone) => {
    expect(buildEveningReview([], todos)).toEqual({ text, undone });
  });
});
