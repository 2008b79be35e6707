import { afterEach, describe, expect, it, vi } from 'vitest';
import { lateText, waterHours, type ReminderScheduler } from './engine';
import { QUIET_CARE, at, ev, item, makeWorld, td, type Notified, type World } from './fakeDeps';
import type { CareSettings, EventToday, ReminderItem, TodoToday } from './types';

const D = '2026-03-10';

describe('planning the day', () => {
  it('plans a mixed schedule in time order with the fixed ids and titles', () => {
    const { world, engine } = makeWorld({
      now: '10 08:00',
      events: [
        ev('i1', '周会', '10:00', { end: '11:00', remindBeforeMin: 15, location: '3 楼会议室' }),
        ev('i2', '午饭', '12:00'),
        ev('i3', '生日', '00:00', { allDay: true, end: '23:59', remindBeforeMin: 15 }),
      ],
      todos: [td('i4', '交报告', '14:00'), td('i5', '买菜', '09:00')],
    });
    engine.rebuild();
    const plan = engine.list().map((i) => [i.id, i.kind, i.title, i.fireAt, i.state]);
    expect(plan).toEqual([
      [`brief:${D}`, 'daily_brief', '早安简报', at('10 07:30'), 'pending'],
      [`ev:i3:${D}`, 'event', '生日', at('10 09:00'), 'pending'],
      [`td:i5:${D}`, 'todo', '买菜', at('10 09:00'), 'pending'],
      [`water:${D}:9`, 'care_water', '喝水,顺便起来走两步', at('10 09:00'), 'pending'],
      [`ev:i1:${D}`, 'event', '周会', at('10 09:45'), 'pending'],
      [`water:${D}:11`, 'care_water', '喝水,顺便起来走两步', at('10 11:00'), 'pending'],
      [`ev:i2:${D}`, 'event', '午饭', at('10 12:00'), 'pending'],
      [`water:${D}:13`, 'care_water', '喝水,顺便起来走两步', at('10 13:00'), 'pending'],
      [`td:i4:${D}`, 'todo', '交报告', at('10 14:00'), 'pending'],
      [`water:${D}:15`, 'care_water', '喝水,顺便起来走两步', at('10 15:00'), 'pending'],
      [`water:${D}:17`, 'care_water', '喝水,顺便起来走两步', at('10 17:00'), 'pending'],
      [`review:${D}`, 'daily_review', '晚间回顾', at('10 22:30'), 'pending'],
    ]);
    expect(item(engine, `ev:i1:${D}`)).toMatchObject({ refId: 'i1', location: '3 楼会议室', at: at('10 10:00') });
    expect(item(engine, `td:i4:${D}`)).toMatchObject({ refId: 'i4', at: at('10 14:00') });
    expect(engine.date).toBe(D);
    expect(world.stored.get(D)?.map((i) => i.id)).toEqual(engine.list().map((i) => i.id));
  });

  it('plans brief, review and water only as the care settings say', () => {
    const cases = [
      { care: { brief: false, review: false, water: true, careEnabled: false }, ids: [] },
      { care: { brief: true, review: false, water: false, briefTime: '8' }, ids: [[`brief:${D}`, '10 08:00']] },
      { care: { brief: false, review: true, water: false, reviewTime: '' }, ids: [[`review:${D}`, '10 00:00']] },
      {
        care: { brief: false, review: false, water: true, waterEveryH: 4 },
        ids: [[`water:${D}:9`, '10 09:00'], [`water:${D}:13`, '10 13:00'], [`water:${D}:17`, '10 17:00']],
      },
    ];
    for (const c of cases) {
      const { engine } = makeWorld({ now: '10 06:00', care: c.care });
      engine.rebuild();
      expect(engine.list().map((i) => [i.id, i.fireAt]), JSON.stringify(c.care)).toEqual(
        c.ids.map(([id, time]) => [id, at(time)]),
      );
    }
  });

  it.each([
    [1, [9, 10, 11, 12, 13, 14, 15, 16, 17, 18]],
    [2, [9, 11, 13, 15, 17]],
    [3, [9, 12, 15, 18]],
    [4, [9, 13, 17]],
    [0, [9, 10, 11, 12, 13, 14, 15, 16, 17, 18]],
    [2.4, [9, 11, 13, 15, 17]],
    [Number.NaN, [9, 11, 13, 15, 17]],
  ])('water every %s hours rings at %j', (everyH, hours) => {
    expect(waterHours(everyH)).toEqual(hours);
  });
});

describe('ringing', () => {
  const world0 = () =>
    makeWorld({
      now: '10 08:00',
      care: QUIET_CARE,
      events: [ev('i1', '周会', '10:00', { remindBeforeMin: 15, location: '3 楼会议室' })],
      todos: [td('i4', '交报告', '14:00')],
    });

  it.each([
    ['on time', at('10 09:45'), `ev:i1:${D}`, { title: '日程提醒', body: '周会\n3 楼会议室' }, undefined],
    ['90 s late', at('10 09:46') + 30_000, `ev:i1:${D}`, { title: '日程提醒', body: '周会\n3 楼会议室' }, undefined],
    ['5 minutes late', at('10 09:50'), `ev:i1:${D}`, { title: '日程提醒', body: '周会(已过 5 分钟)\n3 楼会议室' }, 5],
    ['a to-do 70 minutes late', at('10 15:10'), `td:i4:${D}`, { title: '交报告', body: '交报告(已过 1 小时)' }, 70],
  ])('rings %s', (_name, time, id, message, lateMin) => {
    const { world, engine } = world0();
    engine.rebuild();
    world.now = time;
    engine.tick();
    const sent = world.notified.filter((n) => n.meta?.id === id);
    expect(sent).toEqual([{ ...message, meta: { id, kind: id.startsWith('ev') ? 'event' : 'todo' } }]);
    const rung = item(engine, id);
    expect(rung).toMatchObject({ state: 'fired', firedAt: world.now });
    expect(rung.lateMin).toBe(lateMin);
    expect(world.shown.map((i) => i.id)).toContain(id);
    expect(world.stored.get(D)?.find((i) => i.id === id)?.state).toBe('fired');
  });

  it('does not ring an item before it is due, nor a fired one again', () => {
    const { world, engine } = world0();
    engine.rebuild();
    world.now = at('10 09:44') + 59_000;
    engine.tick();
    expect(world.notified).toEqual([]);
    world.now = at('10 09:45');
    engine.tick();
    world.now = at('10 09:46');
    engine.tick();
    expect(world.notified.map((n) => n.meta?.id)).toEqual([`ev:i1:${D}`]);
  });

  it('shows care prompts in the app only, and skips one that is more than 30 minutes old', () => {
    const { world, engine } = makeWorld({ now: '10 08:00', care: { ...QUIET_CARE, water: true } });
    engine.rebuild();
    world.now = at('10 09:30');
    engine.tick();
    expect(item(engine, `water:${D}:9`).state).toBe('fired');
    world.now = at('10 11:31');
    engine.tick();
    expect(item(engine, `water:${D}:11`)).toMatchObject({ state: 'skipped', note: '过了就不补了' });
    expect(world.notified).toEqual([]);
    expect(world.shown.map((i) => i.id)).toEqual([`water:${D}:9`]);
  });

  it('rings the brief with its content and tells the store, and skips it from noon on', () => {
    const { world, engine } = makeWorld({
      now: '10 07:00',
      care: { ...QUIET_CARE, brief: true, review: true },
      brief: { title: '早安,小林', body: '今天 3 件事' },
    });
    engine.rebuild();
    world.now = at('10 07:30');
    engine.tick();
    expect(world.notified).toEqual([
      { title: '早安,小林', body: '今天 3 件事', meta: { id: `brief:${D}`, kind: 'daily_brief' } },
    ]);
    world.now = at('10 22:30');
    engine.tick();
    expect(world.notified[1]).toEqual({ title: '晚间回顾', body: '晚间回顾', meta: { id: `review:${D}`, kind: 'daily_review' } });
    expect(world.briefs).toEqual(['daily_brief', 'daily_review']);

    const late = makeWorld({ now: '10 07:00', care: { ...QUIET_CARE, brief: true } });
    late.engine.rebuild();
    late.world.now = at('10 12:00');
    late.engine.tick();
    expect(item(late.engine, `brief:${D}`)).toMatchObject({ state: 'skipped', note: '今天的简报已经过了时候' });
    expect(late.world.notified).toEqual([]);
  });
});

describe('lateness label', () => {
  const base: ReminderItem = { id: 'x', kind: 'event', title: 't', fireAt: at('10 10:00'), state: 'fired' };
  it.each<[string, Partial<ReminderItem>, string | undefined]>([
    ['not fired', { state: 'pending' }, undefined],
    ['fired 2 minutes after due', { firedAt: at('10 10:02') }, undefined],
    ['fired 3 minutes after due', { firedAt: at('10 10:03') }, '已过 3 分钟'],
    ['late after waking', { firedAt: at('10 11:40'), lateMin: 100, lateReason: 'wake' }, '已过 1 小时 · 电脑刚唤醒'],
    ['59 minutes after quiet hours', { firedAt: at('10 10:59'), lateMin: 59, lateReason: 'quiet' }, '已过 59 分钟 · 勿扰结束后补的'],
    ['after a meeting', { firedAt: at('10 10:30'), lateMin: 30, lateReason: 'meeting' }, '已过 30 分钟 · 会议结束后补的'],
    ['right after a pause', { firedAt: at('10 10:00'), lateReason: 'paused' }, '补发 · 暂停结束后补的'],
    ['from yesterday', { firedAt: at('10 12:00'), lateMin: 125, lateReason: 'carried' }, '已过 2 小时 · 昨天没送到'],
    ['again on time after a snooze', { snoozeUntil: at('10 10:10'), firedAt: at('10 10:10') }, undefined],
    ['late after a snooze', { snoozeUntil: at('10 10:10'), firedAt: at('10 10:15'), lateMin: 5 }, '已过 5 分钟'],
  ])('%s', (_name, patch, label) => {
    expect(lateText({ ...base, ...patch })).toBe(label);
  });
});

describe('quiet hours', () => {
  const quietCases: Array<[string, string, Array<[string, boolean]>]> = [
    ['23:00', '07:00', [['22:59', false], ['23:00', true], ['00:00', true], ['06:59', true], ['07:00', false]]],
    ['13:00', '14:00', [['12:59', false], ['13:00', true], ['13:59', true], ['14:00', false], ['23:30', false]]],
    ['', '7', [['00:00', true], ['06:59', true], ['07:00', false], ['23:59', false]]],
    ['22:00', '22:00', [['22:00', false], ['03:00', false], ['21:59', false], ['12:00', false]]],
    ['22:30', '07:00', [['22:00', false], ['22:29', false], ['22:30', true], ['06:59', true], ['07:00', false]]],
    ['12:00', '13:30', [['13:29', true], ['13:30', false]]],
  ];
  it.each(quietCases)('from "%s" to "%s"', (start, end, probes) => {
    const { engine } = makeWorld({ now: '10 12:00', care: { quietStart: start, quietEnd: end } });
    expect(probes.map(([clock]) => [clock, engine.inQuiet(at(`10 ${clock}`))])).toEqual(probes);
  });

  it('holds an event due at 06:30 and delivers it at 07:00 in one summary', () => {
    const { world, engine } = makeWorld({
      now: '10 06:00',
      care: QUIET_CARE,
      events: [ev('i1', '晨跑', '06:30')],
    });
    engine.rebuild();
    world.now = at('10 06:30');
    engine.tick();
    expect(item(engine, `ev:i1:${D}`)).toMatchObject({ state: 'quiet_held', heldBy: 'quiet' });
    world.now = at('10 06:59') + 59_000;
    engine.tick();
    expect(world.notified).toEqual([]);
    world.now = at('10 07:00');
    engine.tick();
    expect(world.notified).toEqual([{ title: 'Nolt', body: '勿扰时段里有 1 条提醒:06:30 晨跑,已过 30 分钟 · 勿扰结束后补的' }]);
    const rung = item(engine, `ev:i1:${D}`);
    expect(rung).toMatchObject({ state: 'fired', firedAt: at('10 07:00'), lateMin: 30, lateReason: 'quiet', note: '勿扰补发' });
    expect(rung.heldBy).toBeUndefined();
    expect(world.shown.map((i) => i.id)).toEqual([`ev:i1:${D}`]);
  });

  it('skips care prompts and the review that come due in quiet hours and never summarises them', () => {
    const { world, engine } = makeWorld({
      now: '10 08:00',
      care: { ...QUIET_CARE, water: true, review: true, quietStart: '08:30', quietEnd: '23:00' },
    });
    engine.rebuild();
    world.now = at('10 22:59');
    engine.tick();
    world.now = at('10 23:00');
    engine.tick();
    expect(engine.list().map((i) => [i.id, i.state, i.note])).toEqual([
      ...[9, 11, 13, 15, 17].map((h) => [`water:${D}:${h}`, 'skipped', '勿扰时段,过了不补']),
      [`review:${D}`, 'skipped', '勿扰时段,过了不补'],
    ]);
    expect(world.notified).toEqual([]);
  });
});

describe('pause', () => {
  const fiveEvents = ['10:10 甲', '10:20 乙', '10:30 丙', '10:40 丁', '10:50 戊'].map((s, n) => {
    const [time, title] = s.split(' ');
    return ev(`e${n}`, title!, time!);
  });

  it('holds what comes due and delivers it afterwards in one notification that lists three', () => {
    const { world, engine } = makeWorld({ now: '10 10:00', care: QUIET_CARE, events: fiveEvents });
    engine.rebuild();
    engine.pause(60);
    expect(engine.pausedUntilAt()).toBe(at('10 11:00'));
    for (const clock of ['10:10', '10:30', '10:50', '10:59']) {
      world.now = at(`10 ${clock}`);
      engine.tick();
    }
    expect(engine.list().every((i) => i.state === 'quiet_held' && i.heldBy === 'paused')).toBe(true);
    expect(world.notified).toEqual([]);
    world.now = at('10 11:00');
    expect(engine.pausedUntilAt()).toBe(0);
    engine.tick();
    expect(world.notified).toEqual([
      {
        title: 'Nolt',
        body:
          '暂停期间有 5 条提醒:10:10 甲,已过 50 分钟 · 暂停结束后补的 · 10:20 乙,已过 40 分钟 · 暂停结束后补的' +
          ' · 10:30 丙,已过 30 分钟 · 暂停结束后补的 …',
      },
    ]);
    expect(engine.list().map((i) => [i.state, i.note, i.lateReason])).toEqual(
      fiveEvents.map(() => ['fired', '暂停后补发', 'paused']),
    );
    expect(world.shown.map((i) => i.title)).toEqual(['甲', '乙', '丙', '丁', '戊']);
  });

  it('ends at once on resume and delivers without the three-item cut when there are three', () => {
    const { world, engine } = makeWorld({ now: '10 10:00', care: QUIET_CARE, events: fiveEvents.slice(0, 3) });
    engine.rebuild();
    engine.pause(120);
    world.now = at('10 10:30') + 20_000;
    engine.tick();
    world.now = at('10 10:32');
    engine.resume();
    expect(engine.pausedUntilAt()).toBe(0);
    expect(world.notified.map((n) => n.body)).toEqual([
      '暂停期间有 3 条提醒:10:10 甲,已过 22 分钟 · 暂停结束后补的 · 10:20 乙,已过 12 分钟 · 暂停结束后补的 · 10:30 丙,已过 2 分钟 · 暂停结束后补的',
    ]);
    // Two minutes late is still on time as far as the recorded lateness goes.
    expect(engine.list().map((i) => i.lateMin)).toEqual([22, 12, undefined]);
  });

  it('drops a brief whose pause ends after noon instead of delivering it', () => {
    const { world, engine } = makeWorld({ now: '10 11:00', care: { ...QUIET_CARE, brief: true, briefTime: '11:30' } });
    engine.rebuild();
    engine.pause(90);
    world.now = at('10 11:30');
    engine.tick();
    expect(item(engine, `brief:${D}`)).toMatchObject({ state: 'quiet_held', heldBy: 'paused' });
    world.now = at('10 12:30');
    engine.tick();
    expect(world.notified).toEqual([]);
    expect(world.briefs).toEqual([]);
    expect(item(engine, `brief:${D}`)).toMatchObject({ state: 'skipped', note: '今天的简报已经过了时候' });
    expect(item(engine, `brief:${D}`).heldBy).toBeUndefined();
  });

  it('holds a brief by the pause and delivers it alone with its own notification', () => {
    const { world, engine } = makeWorld({ now: '10 07:00', care: { ...QUIET_CARE, brief: true }, events: [ev('e1', '站会', '07:40')] });
    engine.rebuild();
    engine.pause(45);
    world.now = at('10 07:30');
    engine.tick();
    world.now = at('10 07:40');
    engine.tick();
    expect(world.notified).toEqual([]);
    world.now = at('10 07:45');
    engine.tick();
    expect(world.notified).toEqual([
      { title: '早上好', body: '已过 15 分钟 · 暂停结束后补的\n今天有 2 件事', meta: { id: `brief:${D}`, kind: 'daily_brief' } },
      { title: 'Nolt', body: '暂停期间有 1 条提醒:07:40 站会,已过 5 分钟 · 暂停结束后补的' },
    ]);
    expect(world.briefs).toEqual(['daily_brief']);
  });
});

describe('meetings', () => {
  const setup = (meeting: boolean) =>
    makeWorld({
      now: '10 13:00',
      care: { ...QUIET_CARE, water: true, waterEveryH: 1, meeting },
      events: [ev('m', '评审', '14:00', { end: '15:00' }), ev('c', '电话', '14:30')],
      todos: [td('t', '交报告', '14:30')],
    });

  it('holds to-dos, rings events and silences care prompts while an event runs', () => {
    const { world, engine } = setup(true);
    engine.rebuild();
    for (const clock of ['14:00', '14:30']) {
      world.now = at(`10 ${clock}`);
      engine.tick();
    }
    expect(item(engine, `td:t:${D}`)).toMatchObject({ state: 'quiet_held', heldBy: 'meeting' });
    expect(item(engine, `water:${D}:14`)).toMatchObject({ state: 'skipped', note: '会议中已静默' });
    expect(world.notified.map((n) => n.body)).toEqual(['评审', '电话']);
    world.now = at('10 14:59');
    engine.tick();
    expect(world.notified.map((n) => n.body)).toEqual(['评审', '电话']);
    world.now = at('10 15:00');
    engine.tick();
    expect(world.notified.slice(2)).toEqual([{ title: 'Nolt', body: '会议期间有 1 条提醒:14:30 交报告,已过 30 分钟 · 会议结束后补的' }]);
    expect(item(engine, `td:t:${D}`)).toMatchObject({ state: 'fired', note: '会议后补发', lateReason: 'meeting' });
    expect(item(engine, `water:${D}:15`).state).toBe('fired');
  });

  it('rings everything when the meeting switch is off', () => {
    const { world, engine } = setup(false);
    engine.rebuild();
    world.now = at('10 14:30');
    engine.tick();
    expect(item(engine, `td:t:${D}`).state).toBe('fired');
    expect(item(engine, `water:${D}:14`).state).toBe('fired');
    expect(engine.inMeeting(at('10 14:30'))).toBe(false);
  });

  it.each([
    ['10 13:59', false],
    ['10 14:00', true],
    ['10 14:59', true],
    ['10 15:00', false],
  ])('an event with an end runs at %s: %s', (time, running) => {
    const { engine } = setup(true);
    expect(engine.inMeeting(at(time))).toBe(running);
  });

  // A to-do held by one hold that ends while the other lasts passes to the other and is delivered
  // under its head when that one ends; an event is never held by a meeting. Each step ticks at its
  // time and names the to-do's hold afterwards (or its state) and the bodies sent so far.
  const T = `td:t:${D}`;
  type HoldCase = { now: string; events: EventToday[]; todo: TodoToday; steps: [string, string, string[]][] };
  it.each<[string, HoldCase]>([
    [
      'a meeting that ends in quiet hours hands its to-do to the quiet hours',
      {
        now: '10 22:00',
        events: [ev('m', '跨时区会议', '22:30', { end: '23:30' })],
        todo: td('t', '提交周报', '22:45'),
        steps: [
          ['10 22:30', 'pending', ['跨时区会议']],
          ['10 22:45', 'meeting', ['跨时区会议']],
          ['10 23:30', 'quiet', ['跨时区会议']],
          ['10 23:59', 'quiet', ['跨时区会议']],
          ['11 06:59', 'quiet', ['跨时区会议']],
          ['11 07:00', 'fired', ['跨时区会议', '勿扰时段里有 1 条提醒:22:45 提交周报,已过 8 小时 · 勿扰结束后补的']],
        ],
      },
    ],
    [
      'quiet hours that end while a meeting runs hand their to-do to the meeting, and ring a held event',
      {
        now: '10 06:00',
        events: [ev('m', '早会', '07:00', { end: '07:30' }), ev('r', '晨跑', '06:40')],
        todo: td('t', '吃药', '06:30'),
        steps: [
          ['10 06:45', 'quiet', []],
          ['10 07:00', 'meeting', ['勿扰时段里有 1 条提醒:06:40 晨跑,已过 20 分钟 · 勿扰结束后补的', '早会']],
          ['10 07:29', 'meeting', ['勿扰时段里有 1 条提醒:06:40 晨跑,已过 20 分钟 · 勿扰结束后补的', '早会']],
          [
            '10 07:30',
            'fired',
            ['勿扰时段里有 1 条提醒:06:40 晨跑,已过 20 分钟 · 勿扰结束后补的', '早会', '会议期间有 1 条提醒:06:30 吃药,已过 1 小时 · 会议结束后补的'],
          ],
        ],
      },
    ],
  ])('%s', (_name, c) => {
    const { world, engine } = makeWorld({ now: c.now, care: QUIET_CARE, events: c.events, todos: [c.todo] });
    engine.rebuild();
    for (const [clock, hold, bodies] of c.steps) {
      if (!clock.startsWith('10 ')) {
        // The next day's sources hold nothing of the 10th.
        world.events = [];
        world.todos = [];
      }
      world.now = at(clock);
      engine.tick();
      const { state, heldBy } = item(engine, T);
      expect([clock, state === 'quiet_held' ? heldBy : state, world.notified.map((n) => n.body)]).toEqual([clock, hold, bodies]);
    }
    // The summary of what was held is a plain notice of the app.
    expect(world.notified.at(-1)).toEqual({ title: 'Nolt', body: c.steps.at(-1)![2].at(-1) });
  });

  it('counts an event without an end as 30 minutes long', () => {
    const { world, engine } = makeWorld({ now: '10 09:00', events: [ev('x', '面谈', '10:00')] });
    expect([at('10 10:00'), at('10 10:29'), at('10 10:30')].map((t) => engine.inMeeting(t))).toEqual([true, true, false]);
    world.care.meeting = false;
    expect(engine.inMeeting(at('10 10:10'))).toBe(false);
  });
});

describe('catch-up at start', () => {
  it('rings a brief missed before noon with the wake label before its body', () => {
    const { world, engine } = makeWorld({ now: '10 09:10', care: { ...QUIET_CARE, brief: true } });
    engine.start(30_000, false);
    expect(world.notified).toEqual([
      { title: '早上好', body: '已过 1 小时 · 电脑刚唤醒\n今天有 2 件事', meta: { id: `brief:${D}`, kind: 'daily_brief' } },
    ]);
    expect(item(engine, `brief:${D}`)).toMatchObject({ state: 'fired', lateMin: 100, lateReason: 'wake' });
    expect(world.briefs).toEqual(['daily_brief']);
  });

  it.each([
    ['a brief at noon', '10 12:00', { brief: true }, `brief:${D}`, '今天的简报已经过了时候'],
    ['the review an hour late', '10 22:00', { review: true, reviewTime: '21:00', quietStart: '23:00' }, `review:${D}`, '过了就不补了'],
    ['a water prompt', '10 10:00', { water: true, careEnabled: true }, `water:${D}:9`, '过了就不补了'],
  ])('skips %s', (_name, now, care, id, note) => {
    const { world, engine } = makeWorld({ now, care: { ...QUIET_CARE, ...care } });
    engine.start(30_000, false);
    expect(item(engine, id)).toMatchObject({ state: 'skipped', note });
    expect(world.notified).toEqual([]);
  });

  it('rings an event missed by 5 minutes with the catch-up note, and one missed by 90 s at the first tick', () => {
    const { world, engine } = makeWorld({
      now: '10 10:00',
      care: QUIET_CARE,
      events: [ev('a', '周会', '09:55'), { ...ev('b', '电话', '09:58'), startAt: at('10 09:58') + 30_000 }],
    });
    engine.start(30_000, false);
    expect(world.notified).toEqual([
      { title: '日程提醒', body: '周会(已过 5 分钟 · 电脑刚唤醒)', meta: { id: `ev:a:${D}`, kind: 'event' } },
      { title: '日程提醒', body: '电话', meta: { id: `ev:b:${D}`, kind: 'event' } },
    ]);
    expect(item(engine, `ev:a:${D}`)).toMatchObject({ note: '已过 5 分钟', lateMin: 5, lateReason: 'wake' });
    const onTime = item(engine, `ev:b:${D}`);
    expect([onTime.note, onTime.lateMin, onTime.lateReason, lateText(onTime)]).toEqual([undefined, undefined, undefined, undefined]);
  });

  it('holds what it catches up while quiet hours last', () => {
    const { world, engine } = makeWorld({
      now: '10 06:00',
      care: { ...QUIET_CARE, brief: true, briefTime: '05:00' },
      events: [ev('a', '航班', '05:00')],
    });
    engine.start(30_000, false);
    expect(engine.list().map((i) => [i.id, i.state, i.heldBy])).toEqual([
      [`ev:a:${D}`, 'quiet_held', 'quiet'],
      [`brief:${D}`, 'quiet_held', 'quiet'],
    ]);
    expect(world.notified).toEqual([]);
  });
});

describe('carrying unfinished items over', () => {
  const old = (day: string, id: string, state: ReminderItem['state'], extra: Partial<ReminderItem> = {}): ReminderItem => ({
    id: `td:${id}:2026-03-${day}`,
    kind: 'todo',
    refId: id,
    title: id,
    fireAt: at(`${day} 20:00`),
    state,
    ...extra,
  });

  it('takes unfinished items of the three previous days at start and marks them on their own day', () => {
    const stored = {
      '2026-03-09': [
        old('09', 'a', 'pending'),
        old('09', 'fired', 'fired'),
        { ...old('09', 'w', 'pending'), id: 'water:2026-03-09:17', kind: 'care_water' as const },
        { ...old('09', 'b', 'pending'), id: 'brief:2026-03-09', kind: 'daily_brief' as const },
      ],
      '2026-03-08': [old('08', 'b', 'snoozed', { snoozeUntil: at('08 21:00') })],
      '2026-03-07': [old('07', 'c', 'quiet_held', { heldBy: 'quiet' })],
      '2026-03-06': [old('06', 'd', 'pending')],
    };
    const { world, engine } = makeWorld({ now: '10 10:00', care: QUIET_CARE, stored });
    engine.start(30_000, false);
    expect(engine.list().map((i) => [i.id, i.carried, i.state])).toEqual([
      ['td:a:2026-03-09', true, 'fired'],
      ['td:b:2026-03-08', true, 'fired'],
      ['td:c:2026-03-07', true, 'fired'],
    ]);
    expect(world.notified.map((n) => n.body)).toEqual([
      'a(已过 14 小时 · 电脑刚唤醒)',
      '勿扰时段里有 1 条提醒:20:00 c,已过 62 小时 · 勿扰结束后补的',
      'b(已过 37 小时)',
    ]);
    const marks = (day: string) => world.stored.get(day)?.map((i) => [i.id, i.state, i.note ?? '']);
    expect(marks('2026-03-09')).toEqual([
      ['td:a:2026-03-09', 'skipped', '已结转到次日'],
      ['td:fired:2026-03-09', 'fired', ''],
      ['water:2026-03-09:17', 'pending', ''],
      ['brief:2026-03-09', 'pending', ''],
    ]);
    expect(marks('2026-03-08')).toEqual([['td:b:2026-03-08', 'skipped', '已结转到次日']]);
    expect(marks('2026-03-07')).toEqual([['td:c:2026-03-07', 'skipped', '已结转到次日']]);
    expect(marks('2026-03-06')).toEqual([['td:d:2026-03-06', 'pending', '']]);
  });

  it.each<[string, Partial<ReminderItem>, boolean]>([
    ['a pending to-do that came due', {}, true],
    ['a snoozed to-do', { state: 'snoozed', snoozeUntil: at('09 20:10') }, true],
    ['a held to-do', { state: 'quiet_held', heldBy: 'quiet' }, true],
    ['a pending event reminder that came due', { id: 'ev:e:2026-03-09', kind: 'event' }, true],
    ['a rung to-do', { state: 'fired', firedAt: at('09 20:00') }, false],
    ['a done to-do', { state: 'done' }, false],
    ['a skipped to-do', { state: 'skipped', note: '这次跳过' }, false],
    ['a pending water prompt', { id: 'water:2026-03-09:17', kind: 'care_water' }, false],
    ['a held sitting prompt', { id: 'sit:2026-03-09:1', kind: 'care_sit', state: 'quiet_held' }, false],
    ['a pending brief', { id: 'brief:2026-03-09', kind: 'daily_brief' }, false],
    ['a held review', { id: 'review:2026-03-09', kind: 'daily_review', state: 'quiet_held' }, false],
  ])('carries %s over at start: %s', (_name, patch, carried) => {
    const stored = { ...old('09', 'a', 'pending'), ...patch };
    const { engine, world } = makeWorld({ now: '10 10:00', care: QUIET_CARE, stored: { '2026-03-09': [stored] } });
    engine.rebuild();
    engine.carryForward(world.now);
    expect(engine.list().map((i) => i.id)).toEqual(carried ? [stored.id] : []);
    const left = world.stored.get('2026-03-09')![0]!;
    if (carried) expect([left.state, left.note]).toEqual(['skipped', '已结转到次日']);
    else expect(left).toEqual(stored);
  });

  // A to-do of the 9th still open at midnight: the night before differs, the carrying is the same.
  const T9 = 'td:t:2026-03-09';
  it.each<
    [
      string,
      {
        now: string;
        care: Partial<CareSettings>;
        title: string;
        due: string;
        beforeMidnight: (world: World, engine: ReminderScheduler) => void;
        atMidnight: Partial<ReminderItem>;
        later?: { at: string; item: Partial<ReminderItem> };
        notified: Notified[];
      },
    ]
  >([
    [
      'a due to-do the machine slept through, delivered at once under the carried head',
      {
        now: '09 22:00',
        care: { quietStart: '00:00', quietEnd: '00:00' },
        title: '交房租',
        due: '23:50',
        beforeMidnight: (world, engine) => {
          world.now = at('09 23:49');
          engine.tick();
        },
        atMidnight: { state: 'fired', note: '昨天没送到', lateReason: 'carried' },
        notified: [{ title: 'Nolt', body: '昨天没送到的 1 条提醒:23:50 交房租,已过 10 分钟 · 昨天没送到' }],
      },
    ],
    [
      'an item held by a pause, kept held through quiet hours and delivered when they end',
      {
        now: '09 22:00',
        care: {},
        title: '交房租',
        due: '22:30',
        beforeMidnight: (world, engine) => {
          engine.pause(40);
          world.now = at('09 22:30');
          engine.tick();
          expect(item(engine, T9)).toMatchObject({ state: 'quiet_held', heldBy: 'paused' });
        },
        atMidnight: { state: 'quiet_held', heldBy: 'quiet' },
        later: { at: '10 07:00', item: { state: 'fired', lateReason: 'quiet' } },
        notified: [{ title: 'Nolt', body: '勿扰时段里有 1 条提醒:22:30 交房租,已过 8 小时 · 勿扰结束后补的' }],
      },
    ],
    [
      'a to-do snoozed across midnight, rung again in the new day',
      {
        now: '09 23:00',
        care: { quietStart: '01:00', quietEnd: '06:00' },
        title: '关窗',
        due: '23:50',
        beforeMidnight: (world, engine) => {
          world.now = at('09 23:50');
          engine.tick();
          world.now = at('09 23:55');
          expect(engine.snooze(T9)).toBe(10);
        },
        atMidnight: { state: 'snoozed', snoozeUntil: at('10 00:05') },
        later: { at: '10 00:05', item: { state: 'fired', firedAt: at('10 00:05') } },
        notified: [1, 2].map(() => ({ title: '关窗', body: '关窗', meta: { id: T9, kind: 'todo' } })),
      },
    ],
  ])('carries over at midnight %s', (_name, c) => {
    const { world, engine } = makeWorld({
      now: c.now,
      care: { ...QUIET_CARE, ...c.care },
      todos: [{ id: 't', title: c.title, dueAt: at(`09 ${c.due}`) }],
    });
    engine.rebuild();
    c.beforeMidnight(world, engine);
    // The new day's sources no longer list the to-do of the 9th.
    world.todos = [];
    world.now = at('10 00:00');
    engine.tick();
    expect(engine.date).toBe(D);
    expect(world.stored.get('2026-03-09')?.map((i) => [i.id, i.state, i.note])).toEqual([[T9, 'skipped', '已结转到次日']]);
    expect(item(engine, T9)).toMatchObject({ ...c.atMidnight, carried: true });
    if (c.later) {
      world.now = at(c.later.at);
      engine.tick();
      expect(item(engine, T9)).toMatchObject({ ...c.later.item, carried: true });
    }
    expect(world.notified).toEqual(c.notified);
  });
});

describe('sitting prompt', () => {
  const sitWorld = (now: string, sitting: number, care = {}) =>
    makeWorld({ now, sitting, care: { ...QUIET_CARE, sit: true, careEnabled: true, sitEveryMin: 10, ...care } });

  it.each([
    ['below the 15-minute floor', '10 10:00', 14, {}, false],
    ['at the floor', '10 10:00', 15, {}, true],
    ['before 9:00', '10 08:59', 60, {}, false],
    ['at 9:00', '10 09:00', 60, {}, true],
    ['at 18:00', '10 18:00', 60, {}, true],
    ['at 18:01', '10 18:01', 60, {}, false],
    ['in quiet hours', '10 12:30', 60, { quietStart: '12:00', quietEnd: '13:00' }, false],
    ['during a pause', '10 10:00', 60, { pausedFor: 30 }, false],
    ['with the prompt off', '10 10:00', 60, { sit: false }, false],
    ['with care prompts off', '10 10:00', 60, { careEnabled: false }, false],
    ['below the default of 90', '10 10:00', 89, { sitEveryMin: undefined }, false],
  ])('%s', (_name, now, sitting, setting, raised) => {
    const { pausedFor, ...care } = setting as { pausedFor?: number };
    const { world, engine } = sitWorld(now, sitting, care);
    engine.rebuild();
    if (pausedFor) engine.pause(pausedFor);
    engine.tick();
    const sits = engine.list().filter((i) => i.kind === 'care_sit');
    if (!raised) {
      expect(sits).toEqual([]);
      expect(world.sittingResets).toBe(0);
      return;
    }
    expect(sits).toEqual([
      {
        id: `sit:${D}:${Math.floor(world.now / 60_000)}`,
        kind: 'care_sit',
        title: '坐了挺久了,起身活动一下',
        fireAt: world.now,
        state: 'fired',
        firedAt: world.now,
      },
    ]);
    expect(world.sittingResets).toBe(1);
    expect(world.shown.map((i) => i.kind)).toEqual(['care_sit']);
    expect(world.notified).toEqual([]);
  });

  it('stays silent during a meeting and comes again no earlier than the threshold', () => {
    const { world, engine } = sitWorld('10 10:00', 20);
    world.events = [ev('m', '评审', '10:00', { end: '10:30' })];
    engine.rebuild();
    engine.tick();
    expect(engine.list().some((i) => i.kind === 'care_sit')).toBe(false);
    world.now = at('10 10:30');
    engine.tick();
    world.sitting = 20;
    world.now = at('10 10:44');
    engine.tick();
    world.now = at('10 10:45');
    engine.tick();
    expect(engine.list().filter((i) => i.kind === 'care_sit').map((i) => i.firedAt)).toEqual([at('10 10:30'), at('10 10:45')]);
  });
});

describe('a new day while the app runs', () => {
  it('plans the reminders of the new day at the first tick after midnight', () => {
    const { world, engine } = makeWorld({
      now: '09 23:50',
      care: { ...QUIET_CARE, quietStart: '00:00', quietEnd: '00:00' },
      events: [],
    });
    engine.start(30_000, false);
    expect(engine.date).toBe('2026-03-09');
    // From midnight on, the schedule reports the 10th's items as today's.
    world.events = [ev('e', '早会', '00:20')];
    world.todos = [td('t', '交报告', '00:30')];
    world.now = at('10 00:00') + 30_000;
    engine.tick();
    expect(engine.date).toBe(D);
    expect(engine.list().map((i) => [i.id, i.state])).toEqual([
      [`ev:e:${D}`, 'pending'],
      [`td:t:${D}`, 'pending'],
    ]);
    world.now = at('10 00:20');
    engine.tick();
    expect(world.notified.map((n) => n.body)).toEqual(['早会']);
  });
});

describe('the interval', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('ticks every interval after start until stopped', () => {
    vi.useFakeTimers();
    const { world, engine } = makeWorld({ now: '10 09:00', care: QUIET_CARE, events: [ev('a', '周会', '09:01'), ev('b', '复盘', '09:02')] });
    engine.start();
    world.now = at('10 09:01');
    vi.advanceTimersByTime(29_999);
    expect(world.notified).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(world.notified.map((n) => n.body)).toEqual(['周会']);
    engine.stop();
    world.now = at('10 09:02');
    vi.advanceTimersByTime(120_000);
    expect(world.notified.map((n) => n.body)).toEqual(['周会']);
    expect(engine.timer).toBeNull();
  });
});
