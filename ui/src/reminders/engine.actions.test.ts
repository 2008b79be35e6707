import { describe, expect, it } from 'vitest';
import { lateText } from './engine';
import { QUIET_CARE, at, ev, item, makeWorld, td } from './fakeDeps';
import type { ReminderItem, ReminderSyncRecord } from './types';

const D = '2026-03-10';
const EV = `ev:e:${D}`;
const TD = `td:t:${D}`;

/** A plan with one event reminder (10:00) and one to-do reminder (11:00), both rung at their time. */
function rungPlan() {
  const made = makeWorld({
    now: '10 09:00',
    care: { ...QUIET_CARE, water: true, waterEveryH: 4 },
    events: [ev('e', '周会', '10:00')],
    todos: [td('t', '交报告', '11:00')],
  });
  made.engine.rebuild();
  made.world.now = at('10 11:00');
  made.engine.tick();
  return made;
}

describe('snooze', () => {
  it('snoozes 10, 10 and then 30 minutes, counting from now for an item that already rang', () => {
    const { world, engine } = rungPlan();
    const steps: Array<[number, number | null, number | undefined]> = [];
    for (const clock of ['11:05', '11:20', '11:40', '12:20']) {
      world.now = at(`10 ${clock}`);
      const next = engine.nextSnoozeMinutes(EV);
      const got = engine.snooze(EV);
      steps.push([next, got, item(engine, EV).snoozeUntil]);
      engine.tick();
    }
    expect(steps).toEqual([
      [10, 10, at('10 11:15')],
      [10, 10, at('10 11:30')],
      [30, 30, at('10 12:10')],
      [30, 30, at('10 12:50')],
    ]);
    expect(item(engine, EV)).toMatchObject({ state: 'snoozed', snoozeCount: 4 });
    expect(world.stored.get(D)?.find((i) => i.id === EV)?.snoozeUntil).toBe(at('10 12:50'));
  });

  it('rings a snoozed item again at the end of its snooze, without calling it late', () => {
    const { world, engine } = rungPlan();
    world.now = at('10 11:02');
    expect(engine.snooze(EV, 15)).toBe(15);
    world.now = at('10 11:16');
    engine.tick();
    expect(item(engine, EV).state).toBe('snoozed');
    world.now = at('10 11:17');
    engine.tick();
    const again = world.notified.filter((n) => n.meta?.id === EV);
    expect(again.map((n) => n.body)).toEqual(['周会(已过 1 小时)', '周会']);
    expect(lateText(item(engine, EV))).toBeUndefined();
  });

  it('drops the reason of an earlier late delivery when a snoozed item rings again', () => {
    const { world, engine } = makeWorld({ now: '10 06:00', care: QUIET_CARE, events: [ev('e', '晨跑', '06:30')] });
    engine.rebuild();
    world.now = at('10 06:30');
    engine.tick();
    world.now = at('10 07:00');
    engine.tick();
    expect(lateText(item(engine, EV))).toBe('已过 30 分钟 · 勿扰结束后补的');
    engine.snooze(EV);
    world.now = at('10 07:10');
    engine.tick();
    expect(world.notified.at(-1)).toEqual({ title: '日程提醒', body: '晨跑', meta: { id: EV, kind: 'event' } });
    expect(lateText(item(engine, EV))).toBeUndefined();
  });

  it('counts a snooze of an item not due yet from its own due time', () => {
    const { world, engine } = makeWorld({ now: '10 09:00', care: QUIET_CARE, events: [ev('e', '周会', '10:00')] });
    engine.rebuild();
    expect(engine.snooze(EV)).toBe(10);
    expect(item(engine, EV)).toMatchObject({ state: 'snoozed', snoozeUntil: at('10 10:10'), snoozeCount: 1 });
    world.now = at('10 10:00');
    engine.tick();
    expect(world.notified).toEqual([]);
  });

  it.each([
    ['an unknown id', 'nope', undefined],
    ['a done item', EV, 'done'],
    ['a skipped item', EV, 'skipped'],
  ] as const)('refuses %s', (_name, id, state) => {
    const { world, engine } = rungPlan();
    if (state === 'done') engine.done(EV);
    if (state === 'skipped') engine.dismiss(EV);
    const before = JSON.stringify(engine.list());
    const saves = world.saves;
    expect(engine.snooze(id)).toBeNull();
    expect(JSON.stringify(engine.list())).toBe(before);
    expect(world.saves).toBe(saves);
  });

  it('takes the usual step for a length that is not a positive number of minutes', () => {
    const { world, engine } = rungPlan();
    world.now = at('10 11:05');
    expect([engine.snooze(EV, 0), engine.snooze(TD, Number.NaN)]).toEqual([10, 10]);
    expect(item(engine, EV).snoozeUntil).toBe(at('10 11:15'));
  });

  it('gives up on a care prompt snoozed past midnight', () => {
    const { world, engine } = makeWorld({ now: '10 17:00', care: { ...QUIET_CARE, water: true, waterEveryH: 4 } });
    engine.rebuild();
    engine.tick();
    const water = `water:${D}:17`;
    world.now = at('10 23:49');
    expect(engine.snooze(water)).toBe(10);
    world.now = at('10 23:55');
    expect(engine.snooze(water)).toBeNull();
    expect(item(engine, water)).toMatchObject({ state: 'skipped', note: '今天不再提醒' });
  });
});

describe('done, dismiss, skip once and restore', () => {
  type Op = 'done' | 'dismiss' | 'skipOnce';
  const run = (op: Op, id: string, engine: ReturnType<typeof rungPlan>['engine']) =>
    op === 'dismiss' ? engine.dismiss(id, '不用了') : engine[op](id);

  it.each<[Op, ReminderItem['state'], ReminderItem['state'], string | undefined]>([
    ['done', 'pending', 'done', undefined],
    ['done', 'fired', 'done', undefined],
    ['dismiss', 'fired', 'skipped', '不用了'],
    ['dismiss', 'pending', 'skipped', '不用了'],
    ['dismiss', 'done', 'done', undefined],
    ['skipOnce', 'pending', 'skipped', '这次跳过'],
    ['skipOnce', 'snoozed', 'skipped', '这次跳过'],
    ['skipOnce', 'quiet_held', 'skipped', '这次跳过'],
    ['skipOnce', 'fired', 'fired', undefined],
    ['skipOnce', 'done', 'done', undefined],
  ])('%s on a %s item leaves it %s', (op, from, to, note) => {
    const { world, engine } = rungPlan();
    const target = item(engine, `water:${D}:13`);
    target.state = from;
    run(op, target.id, engine);
    expect([target.state, target.note]).toEqual([to, note]);
    if (from !== to) expect(world.stored.get(D)?.find((i) => i.id === target.id)?.state).toBe(to);
  });

  it('dismisses with its own note by default and ignores unknown ids', () => {
    const { engine } = rungPlan();
    engine.dismiss(EV);
    expect(item(engine, EV).note).toBe('已收起');
    const before = JSON.stringify(engine.list());
    engine.done('nope');
    engine.dismiss('nope');
    engine.skipOnce('nope');
    expect(engine.restore('nope')).toBe(false);
    expect(JSON.stringify(engine.list())).toBe(before);
  });

  it('restores a skipped item that rang to fired and one that never rang to pending', () => {
    const { world, engine } = rungPlan();
    world.now = at('10 11:05');
    engine.snooze(EV);
    engine.dismiss(EV);
    expect(engine.restore(EV)).toBe(true);
    const rung = item(engine, EV);
    expect([rung.state, rung.note, rung.snoozeUntil, rung.snoozeCount]).toEqual(['fired', undefined, undefined, 0]);

    engine.skipOnce(`water:${D}:13`);
    expect(engine.restore(`water:${D}:13`)).toBe(true);
    expect(item(engine, `water:${D}:13`)).toMatchObject({ state: 'pending' });
    expect(item(engine, `water:${D}:13`).note).toBeUndefined();
  });

  it('does not ring a snoozed reminder that was marked done, at the end of its snooze or later', () => {
    const { world, engine } = rungPlan();
    world.now = at('10 11:05');
    engine.snooze(EV);
    engine.done(EV);
    const rungBefore = world.notified.length;
    for (const clock of ['11:15', '11:16', '12:00']) {
      world.now = at(`10 ${clock}`);
      engine.tick();
    }
    expect(world.notified.length).toBe(rungBefore);
    expect(item(engine, EV).state).toBe('done');
  });

  it('undoing "skip once" after the due time brings the reminder back, and it rings late at the next tick', () => {
    const { world, engine } = makeWorld({ now: '10 09:00', care: QUIET_CARE, events: [ev('e', '周会', '10:00')] });
    engine.rebuild();
    engine.skipOnce(EV);
    world.now = at('10 10:05');
    engine.tick();
    expect(world.notified).toEqual([]);
    expect(engine.restore(EV)).toBe(true);
    expect(item(engine, EV).state).toBe('pending');
    engine.tick();
    expect(world.notified.map((n) => n.body)).toEqual(['周会(已过 5 分钟)']);
    expect(item(engine, EV).state).toBe('fired');
  });

  it('restores a snooze by lowering the count and refuses done or fired items', () => {
    const { world, engine } = rungPlan();
    world.now = at('10 11:05');
    engine.snooze(TD);
    engine.snooze(TD);
    expect(engine.restore(TD)).toBe(true);
    expect(item(engine, TD)).toMatchObject({ state: 'fired', snoozeCount: 1 });
    expect(engine.restore(TD)).toBe(false);
    engine.done(EV);
    expect(engine.restore(EV)).toBe(false);
    expect(item(engine, EV).state).toBe('done');
  });
});

describe('re-planning keeps the user decisions', () => {
  const plan = () => {
    const made = makeWorld({
      now: '10 09:00',
      care: { ...QUIET_CARE, brief: true, briefTime: '09:30' },
      events: [ev('e', '周会', '10:00'), ev('f', '复盘', '08:30')],
    });
    made.engine.rebuild();
    made.world.now = at('10 09:05');
    made.engine.tick();
    return made;
  };

  it('re-plans a moved event as fresh pending with its snooze count, and follows the new time', () => {
    const { world, engine } = plan();
    engine.snooze(`ev:f:${D}`);
    engine.restore(`ev:f:${D}`);
    engine.snooze(`ev:f:${D}`);
    engine.snooze(`ev:f:${D}`);
    engine.restore(`ev:f:${D}`);
    expect(item(engine, `ev:f:${D}`)).toMatchObject({ state: 'fired', snoozeCount: 1 });
    world.events = [ev('e', '周会', '10:00'), ev('f', '复盘会', '16:00', { location: '2 楼' })];
    engine.rebuild();
    expect(item(engine, `ev:f:${D}`)).toEqual({
      id: `ev:f:${D}`,
      kind: 'event',
      refId: 'f',
      title: '复盘会',
      location: '2 楼',
      fireAt: at('10 16:00'),
      at: at('10 16:00'),
      state: 'pending',
      snoozeCount: 1,
    });
    expect(engine.list().map((i) => i.id)).toEqual([`brief:${D}`, `ev:e:${D}`, `ev:f:${D}`]);
  });

  it.each<[string, (e: ReturnType<typeof plan>['engine']) => void, ReminderItem['state']]>([
    ['snoozed', (e) => e.snooze(`ev:f:${D}`), 'snoozed'],
    ['done', (e) => e.done(`ev:f:${D}`), 'done'],
    ['dismissed', (e) => e.dismiss(`ev:f:${D}`), 'skipped'],
  ])('keeps a %s reminder when its event moves', (_name, act, state) => {
    const { world, engine } = plan();
    act(engine);
    world.events = [ev('e', '周会', '10:00'), ev('f', '复盘', '17:00')];
    engine.rebuild();
    expect(item(engine, `ev:f:${D}`)).toMatchObject({ state, fireAt: at('10 17:00'), at: at('10 17:00') });
  });

  it('keeps a fired reminder whose event moved to a time already past, and renames it', () => {
    const { world, engine } = plan();
    world.events = [ev('e', '周会', '10:00'), ev('f', '晨会复盘', '08:00')];
    engine.rebuild();
    expect(item(engine, `ev:f:${D}`)).toMatchObject({ state: 'fired', title: '晨会复盘', fireAt: at('10 08:00') });
  });

  it('moves a brief not yet rung to its new time', () => {
    const { world, engine } = plan();
    world.care.briefTime = '10:15';
    engine.rebuild();
    expect(item(engine, `brief:${D}`)).toMatchObject({ state: 'pending', fireAt: at('10 10:15') });
  });

  it('drops a pending reminder of a deleted event, retires a held or snoozed one and keeps a fired one', () => {
    const { world, engine } = makeWorld({
      now: '10 09:00',
      care: QUIET_CARE,
      events: [ev('a', '甲', '10:00'), ev('b', '乙', '09:30'), ev('c', '丙', '09:10')],
      todos: [td('t', '丁', '09:30')],
    });
    engine.rebuild();
    world.now = at('10 09:10');
    engine.tick();
    world.now = at('10 09:20');
    engine.snooze(`ev:c:${D}`, 30);
    world.events = [{ ...world.events[0]!, startAt: at('10 09:30') }, world.events[1]!];
    world.now = at('10 09:30');
    engine.tick();
    expect(item(engine, TD)).toMatchObject({ state: 'quiet_held', heldBy: 'meeting' });
    world.events = [];
    world.todos = [];
    engine.rebuild();
    expect(engine.list().map((i) => [i.id, i.state, i.note, i.snoozeUntil])).toEqual([
      [`ev:c:${D}`, 'skipped', '已经不用提醒了', undefined],
      [`ev:b:${D}`, 'fired', undefined, undefined],
      [TD, 'skipped', '已经不用提醒了', undefined],
    ]);
  });

  it('passes only newly planned items through the sync overlay', () => {
    const adopted: string[] = [];
    const { world, engine } = makeWorld({
      now: '10 09:00',
      care: QUIET_CARE,
      events: [ev('e', '周会', '10:00')],
      adopt: (it) => {
        adopted.push(it.id);
        return it.id === EV ? { ...it, state: 'done' } : it;
      },
    });
    engine.rebuild();
    world.todos = [td('t', '交报告', '11:00')];
    engine.rebuild();
    expect(adopted).toEqual([EV, TD]);
    expect(engine.list().map((i) => [i.id, i.state])).toEqual([
      [EV, 'done'],
      [TD, 'pending'],
    ]);
  });
});

describe('states from other devices', () => {
  const rec = (id: string, patch: Partial<ReminderSyncRecord>): ReminderSyncRecord => ({
    id,
    kind: id.startsWith('ev') ? 'event' : 'todo',
    refId: id.split(':')[1]!,
    ...patch,
  });

  it.each<[string, Partial<ReminderItem>, Partial<ReminderSyncRecord>, Partial<ReminderItem> | null]>([
    ['done', { state: 'snoozed', snoozeUntil: at('10 12:00') }, { state: 'done' }, { state: 'done', snoozeUntil: undefined }],
    ['done again', { state: 'done' }, { state: 'done' }, null],
    ['skipped with a note', { state: 'fired' }, { state: 'skipped', note: '在手机上收起' }, { state: 'skipped', note: '在手机上收起' }],
    ['skipped without a note', { state: 'snoozed', note: '旧', snoozeUntil: 1 }, { state: 'skipped' }, { state: 'skipped', note: '旧', snoozeUntil: undefined }],
    ['skipped onto done', { state: 'done' }, { state: 'skipped' }, null],
    ['snoozed', { state: 'fired', lateMin: 5 }, { state: 'snoozed', snoozeUntil: at('10 12:00') }, { state: 'snoozed', snoozeUntil: at('10 12:00'), lateMin: undefined }],
    ['snoozed to the same time', { state: 'snoozed', snoozeUntil: at('10 12:00') }, { state: 'snoozed', snoozeUntil: at('10 12:00') }, null],
    ['snoozed to another time', { state: 'snoozed', snoozeUntil: at('10 12:00') }, { state: 'snoozed', snoozeUntil: at('10 12:30') }, { snoozeUntil: at('10 12:30') }],
    ['snoozed onto skipped', { state: 'skipped' }, { state: 'snoozed', snoozeUntil: at('10 12:00') }, null],
    ['snoozed onto done', { state: 'done' }, { state: 'snoozed', snoozeUntil: at('10 12:00') }, null],
    ['pending onto skipped after ringing', { state: 'skipped', note: '已收起' }, {}, { state: 'fired', note: undefined }],
    ['pending onto snoozed', { state: 'snoozed', snoozeUntil: at('10 12:00'), snoozeCount: 1 }, { state: 'pending' }, { state: 'fired', snoozeUntil: undefined, snoozeCount: 0 }],
    ['pending onto fired', { state: 'fired' }, { state: 'pending' }, null],
  ])('%s', (_name, start, record, expected) => {
    const { world, engine } = rungPlan();
    Object.assign(item(engine, EV), start);
    const before = { ...item(engine, EV) };
    const saves = world.saves;
    const count = engine.applySynced([rec(EV, record), rec('ev:unknown:2026-03-10', { state: 'done' })]);
    if (expected === null) {
      expect(count).toBe(0);
      expect(item(engine, EV)).toEqual(before);
      expect(world.saves).toBe(saves);
      return;
    }
    expect(count).toBe(1);
    const after = item(engine, EV);
    for (const [key, value] of Object.entries(expected)) expect(after[key as keyof ReminderItem], key).toEqual(value);
    expect(world.stored.get(D)?.find((i) => i.id === EV)?.state).toBe(after.state);
  });

  it('returns a never-rung item to pending', () => {
    const { engine } = makeWorld({ now: '10 09:00', care: QUIET_CARE, events: [ev('e', '周会', '10:00')] });
    engine.rebuild();
    engine.skipOnce(EV);
    expect(engine.applySynced([rec(EV, {})])).toBe(1);
    expect(item(engine, EV).state).toBe('pending');
  });
});

describe('mended faults', () => {
  it('plans an all-day event at the to-do reminder time, without the lead, and follows that setting', () => {
    const { world, engine } = makeWorld({
      now: '10 06:00',
      care: QUIET_CARE,
      events: [ev('b', '妈妈生日', '00:00', { allDay: true, end: '23:59', remindBeforeMin: 30 })],
    });
    engine.rebuild();
    expect(item(engine, `ev:b:${D}`)).toMatchObject({ fireAt: at('10 09:00'), at: at('10 00:00'), state: 'pending' });
    world.now = at('10 07:00');
    engine.tick();
    expect(world.notified).toEqual([]);
    world.care.todoRemindTime = '10:30';
    engine.rebuild();
    world.now = at('10 10:30');
    engine.tick();
    expect(world.notified).toEqual([{ title: '日程提醒', body: '妈妈生日', meta: { id: `ev:b:${D}`, kind: 'event' } }]);
  });

  it('does not treat an all-day event as a meeting', () => {
    const { world, engine } = makeWorld({
      now: '10 08:00',
      care: { ...QUIET_CARE, water: true, waterEveryH: 4 },
      events: [ev('b', '出差', '00:00', { allDay: true, end: '23:59' })],
      todos: [td('t', '订酒店', '13:00')],
    });
    engine.rebuild();
    expect(engine.inMeeting(at('10 13:00'))).toBe(false);
    world.now = at('10 13:00');
    engine.tick();
    expect([item(engine, TD).state, item(engine, `water:${D}:13`).state]).toEqual(['fired', 'fired']);
  });

  it('plans nothing for an occurrence already marked done, and retires its reminder when marked later', () => {
    const { world, engine } = makeWorld({
      now: '10 08:00',
      care: QUIET_CARE,
      events: [ev('a', '晨会', '09:00', { done: true }), ev('b', '午会', '12:00'), ev('c', '晚会', '18:00')],
    });
    engine.rebuild();
    expect(engine.list().map((i) => i.id)).toEqual([`ev:b:${D}`, `ev:c:${D}`]);
    engine.snooze(`ev:b:${D}`);
    world.events = world.events.map((e) => ({ ...e, done: true }));
    engine.rebuild();
    expect(engine.list().map((i) => [i.id, i.state, i.note])).toEqual([[`ev:b:${D}`, 'skipped', '已经不用提醒了']]);
    for (const clock of ['12:10', '18:00']) {
      world.now = at(`10 ${clock}`);
      engine.tick();
    }
    expect(world.notified).toEqual([]);
  });
});
