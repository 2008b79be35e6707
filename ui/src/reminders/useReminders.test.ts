import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useChat } from '../assistant';
import { usePrefs } from '../prefs';
import { dayKey } from '../schedule/records';
import { useSchedule } from '../schedule/useSchedule';
import { setRepoForTests } from '../storage/openRepo';
import { resetWriteFailuresForTests, WRITE_FAILURE_TEXT } from '../storage/writeFailure';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { readQueue } from '../usage/telemetry';
import { event, fakeReminderBridge, TextRepo, todo } from './testKit';
import {
  applyReminderAction,
  applySyncedReminders,
  clearCareBadge,
  listSyncedReminders,
  reminderSchedulerForTests,
  resetRemindersForTests,
  snoozeToastText,
  startReminders,
  trayTodayList,
  useReminders,
} from './useReminders';

const bridge = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof import('./testKit').fakeReminderBridge> }));

vi.mock('../platform', async (original) => {
  const actual = await original<typeof import('../platform')>();
  return {
    ...actual,
    platform: new Proxy({}, { get: (_t, name: string) => (bridge.current as Record<string, unknown>)[name] }),
  };
});

const MIN = 60_000;
const START = new Date('2026-12-17T10:00:10+08:00').getTime();
const TODAY = '2026-12-17';
let repo: TextRepo;

const at = (clock: string, day = TODAY) => new Date(`${day}T${clock}:00+08:00`).toISOString();
const toasts = () => useToasts.getState().toasts;
const lastToast = () => toasts().at(-1);
const tracked = (name: string) => readQueue().filter((e) => e.name === name);
const item = (id: string) => useReminders.getState().items.find((i) => i.id === id);

function setSchedule(events = [] as ReturnType<typeof event>[], todos = [] as ReturnType<typeof todo>[]) {
  useSchedule.setState({ events, todos, trash: [], slots: [], hydrated: true, readOnly: false });
}

async function start() {
  await startReminders();
  await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => {
  vi.useFakeTimers({ now: START, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  localStorage.clear();
  bridge.current = fakeReminderBridge();
  repo = new TextRepo();
  // Only what a test asks for rings: no brief caught up at start, no water, no meeting holds.
  repo.rows.set('care', JSON.stringify({ brief: false, review: false, water: false, meeting: false }));
  setRepoForTests(repo);
  resetToastsForTests();
  resetWriteFailuresForTests();
  usePrefs.setState({ nickname: '', focusOnDue: true, view: 'today' });
  setSchedule();
});

afterEach(() => {
  resetRemindersForTests();
  setRepoForTests(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('startReminders', () => {
  it('resumes a stored pause, plans from the schedule and lists the first three of today\'s events in the tray', async () => {
    repo.rows.set('reminderPause', JSON.stringify(START + 25 * MIN));
    setSchedule(
      [
        event('e3', '复盘', at('16:00')),
        event('e1', '周会', at('11:00'), { location: '3 楼' }),
        event('e2', '评审', at('14:00')),
        event('e4', '晚饭', at('19:00')),
        event('e5', '明天的', at('09:00', '2026-12-18')),
      ],
      [todo('t1', '交周报', { dueAt: at('15:00') })],
    );
    await start();
    expect(useReminders.getState().hydrated).toBe(true);
    expect(useReminders.getState().pausedUntil).toBe(START + 25 * MIN);
    expect(bridge.current.setTrayToday).toHaveBeenLastCalledWith(['11:00 周会', '14:00 评审', '16:00 复盘']);
    expect(item(`ev:e1:${TODAY}`)).toMatchObject({ state: 'pending', location: '3 楼' });
    expect(item(`td:t1:${TODAY}`)).toMatchObject({ state: 'pending', fireAt: Date.parse(at('15:00')) });

    // A second start is the same service.
    const engine = reminderSchedulerForTests();
    await startReminders();
    expect(reminderSchedulerForTests()).toBe(engine);
  });

  it('ignores a pause that already ended', async () => {
    repo.rows.set('reminderPause', JSON.stringify(START - MIN));
    await start();
    expect(useReminders.getState().pausedUntil).toBe(0);
  });

  it('rings a reminder at its own moment, not at the next 30-second tick', async () => {
    setSchedule([event('e1', '周会', at('10:05'), { location: '3 楼', endAt: at('10:30') })]);
    await start();
    await vi.advanceTimersByTimeAsync(Date.parse(at('10:05')) - Date.now() - 1);
    expect(bridge.current.notifyReminder).not.toHaveBeenCalled();
    expect(bridge.current.showMain).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2);
    expect(bridge.current.notifyReminder).toHaveBeenCalledWith({
      id: `ev:e1:${TODAY}`,
      kind: 'event',
      title: '日程提醒',
      body: '周会\n3 楼',
      intrusive: true,
    });
    expect(bridge.current.showMain).toHaveBeenCalled();
  });

  it('rings at once an event added just after its reminder time', async () => {
    await start();
    await vi.advanceTimersByTimeAsync(5000);
    useSchedule.setState({ events: [event('e1', '周会', new Date(Date.now() - 3000).toISOString())] });
    await vi.advanceTimersByTimeAsync(100);
    expect(bridge.current.notifyReminder).toHaveBeenCalledWith(expect.objectContaining({ id: `ev:e1:${TODAY}` }));
  });

  it('sends the tray list again when the plan moves to a new day', async () => {
    vi.setSystemTime(new Date('2026-12-17T23:59:40+08:00'));
    setSchedule([event('e1', '今晚', at('22:00')), event('e2', '明早', at('09:00', '2026-12-18'))]);
    await start();
    expect(bridge.current.setTrayToday).toHaveBeenLastCalledWith(['22:00 今晚']);
    await vi.advanceTimersByTimeAsync(25_000);
    expect(bridge.current.setTrayToday).toHaveBeenLastCalledWith(['09:00 明早']);
    expect(reminderSchedulerForTests()?.date).toBe('2026-12-18');
  });

  it('the pause request of the tray pauses for an hour and stores its end', async () => {
    await start();
    bridge.current.handlers.pause();
    expect(useReminders.getState().pausedUntil).toBe(START + 60 * MIN);
    expect(lastToast()?.text).toBe('提醒已暂停,11:00 恢复');
    await vi.advanceTimersByTimeAsync(0);
    expect(repo.value('reminderPause')).toBe(START + 60 * MIN);
  });
});

describe('damaged stored rows', () => {
  it.each([
    ['care', '{"brief": tru'],
    ['care', '"just a string"'],
    [`reminders:${TODAY}`, '[{"id": '],
    [`reminders:${TODAY}`, '{"not": "a list"}'],
    ['reminderPause', 'soon'],
  ])('%s holding %s still lets reminders ring', async (key, text) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    repo.rows.set(key, text);
    setSchedule([event('e1', '周会', at('10:05'))]);
    await start();
    expect(useReminders.getState().care).toMatchObject({ briefTime: '07:30', quietStart: '23:00' });
    expect(useReminders.getState().pausedUntil).toBe(0);
    await vi.advanceTimersByTimeAsync(5 * MIN);
    expect(bridge.current.notifyReminder).toHaveBeenCalledWith(expect.objectContaining({ id: `ev:e1:${TODAY}` }));
    if (key === 'care') {
      // The row stays as it was until the user changes a setting.
      expect(repo.rows.get('care')).toBe(text);
      useReminders.getState().setCare({ water: false });
      await vi.advanceTimersByTimeAsync(0);
      expect(repo.value('care')).toMatchObject({ water: false, brief: true });
    }
    errors.mockRestore();
  });

  it('keeps the stored fields of the right type and the unknown ones', async () => {
    repo.rows.set('care', JSON.stringify({ briefTime: '08:00', reviewTime: 5, extra: 'kept' }));
    await useReminders.getState().hydrate();
    expect(useReminders.getState().care).toMatchObject({ briefTime: '08:00', reviewTime: '22:30', extra: 'kept' });
  });
});

describe('writes of the settings and the pause', () => {
  it('a failed write raises the one write-failure notice; writes keep their order', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await start();
    repo.failing.add('care');
    useReminders.getState().setCare({ city: '' , water: false });
    useReminders.getState().pause(30);
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts().filter((t) => t.text === WRITE_FAILURE_TEXT)).toHaveLength(1);
    expect(useReminders.getState().care.water).toBe(false);

    repo.failing.clear();
    const store = useReminders.getState();
    store.setCare({ briefTime: '08:00' });
    store.setCare({ briefTime: '08:15' });
    store.resume();
    store.pause(10);
    await vi.advanceTimersByTimeAsync(0);
    expect(repo.value('care')).toMatchObject({ briefTime: '08:15', water: false });
    expect(repo.writes.filter(([key]) => key === 'reminderPause').map(([, v]) => v)).toEqual([START + 30 * MIN, 0, START + 10 * MIN]);
    errors.mockRestore();
  });
});

describe('what rang, inside the app', () => {
  it('an event offers done, snooze and open; a to-do offers tick and postpone', async () => {
    setSchedule([event('e1', '周会', at('10:01'))], [todo('t1', '交周报', { dueAt: at('10:02') })]);
    await start();
    await vi.advanceTimersByTimeAsync(MIN);
    expect(lastToast()).toMatchObject({ text: '周会', icon: 'bell', ttl: 8000 });
    expect(lastToast()?.actions?.map((a) => a.label)).toEqual(['完成', '稍后 10 分钟', '打开']);
    expect(tracked('reminder_fired').at(-1)?.props).toEqual({ kind: 'event', late: 0, held: 'no' });

    lastToast()?.actions?.[2].onAction();
    expect(tracked('reminder_interacted').at(-1)?.props).toMatchObject({ kind: 'event', action: 'open' });

    await vi.advanceTimersByTimeAsync(MIN);
    expect(lastToast()?.actions?.map((a) => a.label)).toEqual(['勾掉', '顺延到明天']);
    lastToast()?.actions?.[1].onAction();
    expect(item(`td:t1:${TODAY}`)).toMatchObject({ state: 'skipped', note: '顺延到明天' });
    expect(useSchedule.getState().todos[0].dueAt).toBe(at('10:02', '2026-12-18'));
  });

  it('a care prompt raises the tray badge and shows a toast unless the user is typing', async () => {
    vi.setSystemTime(new Date('2026-12-17T10:59:50+08:00'));
    repo.rows.set('care', JSON.stringify({ waterEveryH: 1, brief: false, meeting: false }));
    await start();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bridge.current.setTrayCare).toHaveBeenLastCalledWith('喝水,顺便起来走两步', 1);
    expect(lastToast()).toMatchObject({ text: '喝水,顺便起来走两步', ttl: 6000 });

    const before = toasts().length;
    await vi.advanceTimersByTimeAsync(60 * MIN - 1000);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(bridge.current.setTrayCare).toHaveBeenLastCalledWith('喝水,顺便起来走两步', 2);
    expect(toasts().filter((t) => t.text === '喝水,顺便起来走两步').length).toBeLessThanOrEqual(before);

    clearCareBadge();
    expect(bridge.current.setTrayCare).toHaveBeenLastCalledWith(null, 0);
    bridge.current.setTrayCare.mockClear();
    window.dispatchEvent(new FocusEvent('focus'));
    expect(bridge.current.setTrayCare).not.toHaveBeenCalled();
  });

  it('done marks the to-do and the day\'s occurrence of the event done', async () => {
    setSchedule([event('e1', '周会', at('10:01'), { repeat: 'daily' })], [todo('t1', '交周报', { dueAt: at('10:02') })]);
    await start();
    await vi.advanceTimersByTimeAsync(2 * MIN);
    useReminders.getState().done(`ev:e1:${TODAY}`);
    useReminders.getState().done(`td:t1:${TODAY}`);
    expect(useSchedule.getState().events[0].doneOn).toEqual([TODAY]);
    expect(useSchedule.getState().todos[0].done).toBe(true);
    expect(item(`ev:e1:${TODAY}`)?.state).toBe('done');
    expect(item(`td:t1:${TODAY}`)?.state).toBe('done');
    expect(tracked('reminder_interacted').map((e) => e.props)).toEqual([
      { kind: 'event', action: 'done', delay: 70 },
      { kind: 'todo', action: 'done', delay: 10 },
    ]);
  });

  it('snoozes with the toast that names the minutes or the new time', async () => {
    setSchedule([event('e1', '周会', at('10:01')), event('e2', '评审', at('10:30'))]);
    await start();
    await vi.advanceTimersByTimeAsync(MIN);
    expect(useReminders.getState().snooze(`ev:e1:${TODAY}`)).toBe(10);
    expect(lastToast()).toMatchObject({ text: '好,10 分钟后再提醒你', icon: 'check' });
    expect(useReminders.getState().snooze(`ev:e2:${TODAY}`)).toBe(10);
    expect(lastToast()?.text).toBe('好,推到 10:40');
    expect(useReminders.getState().snooze('nope')).toBeNull();
    expect(tracked('reminder_interacted')).toHaveLength(2);
  });

  it.each([
    [10, 10 * MIN, '好,10 分钟后再提醒你'],
    [10, 11 * MIN, '好,10 分钟后再提醒你'],
    [10, 11 * MIN + 1, '好,推到 10:11'],
    [30, 40 * MIN, '好,推到 10:40'],
  ])('snoozeToastText of %i minutes ending %i ms later', (mins, offset, text) => {
    const now = new Date('2026-12-17T10:00:00+08:00').getTime();
    expect(snoozeToastText(now + offset, mins, now)).toBe(text);
  });

  it('skipping once can be undone, and says so when it no longer can', async () => {
    setSchedule([event('e1', '周会', at('11:00'))]);
    await start();
    const id = `ev:e1:${TODAY}`;
    useReminders.getState().skipOnce(id);
    expect(item(id)?.state).toBe('skipped');
    expect(lastToast()?.text).toBe('这一次不提醒了 —— 规则没变');
    lastToast()?.actions?.[0].onAction();
    expect(item(id)?.state).toBe('pending');

    useReminders.getState().skipOnce(id);
    const offer = lastToast();
    reminderSchedulerForTests()?.done(id);
    offer?.actions?.[0].onAction();
    expect(lastToast()?.text).toBe('这条已经不在可撤销的状态了');
  });

  it('the brief goes to the chat and a toast; the review offers to postpone what is left', async () => {
    repo.rows.set('care', JSON.stringify({ briefTime: '10:01', reviewTime: '10:02', meeting: false }));
    usePrefs.setState({ nickname: '小林' });
    useChat.setState({ sessions: [{ id: 's1', title: '今天', messages: [] }], activeId: 's1', hydrated: true });
    const briefs = () => useChat.getState().sessions[0].messages.map((m) => m.brief);
    setSchedule([event('e1', '周会', at('11:00'))], [todo('t1', '交周报', { dueAt: at('09:00') })]);
    await start();
    await vi.advanceTimersByTimeAsync(50_000 + 5);
    expect(briefs()).toEqual([{ kind: 'morning', time: '10:01' }]);
    expect(bridge.current.notifyReminder).toHaveBeenCalledWith(
      expect.objectContaining({ kind: 'daily_brief', title: '早,小林。今天 1 件事,11:00 周会。', body: '11:00  周会\n1 条待办' }),
    );
    expect(toasts().map((t) => t.text)).toContain('早,小林。今天 1 件事,11:00 周会。');
    expect(tracked('brief_shown')).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(MIN);
    expect(briefs()).toEqual([{ kind: 'morning', time: '10:01' }, { kind: 'review', time: '10:02' }]);
    const review = toasts().find((t) => t.text.startsWith('今天完成'));
    expect(review?.text).toBe('今天完成 0/1 项待办。还有 1 条未完成,要顺延到明天吗?');
    review?.actions?.[0].onAction();
    expect(review?.actions?.[0].label).toBe('全部顺延');
    expect(useSchedule.getState().todos[0].dueAt).toBe(at('09:00', '2026-12-18'));
    expect(tracked('review_confirmed').at(-1)?.props).toEqual({ postponed: 1, undone: 1 });
  });
});

describe('sync and notification actions', () => {
  it('lists today\'s event and to-do items in the synced form and applies states from elsewhere', async () => {
    setSchedule([event('e1', '周会', at('11:00')), event('e2', '评审', at('12:00'))], [todo('t1', '交周报', { dueAt: at('15:00') })]);
    await start();
    useReminders.getState().snooze(`ev:e1:${TODAY}`, 5, true);
    const records = listSyncedReminders();
    expect(records).toContainEqual({ id: `ev:e1:${TODAY}`, kind: 'event', refId: 'e1', state: 'snoozed', snoozeUntil: Date.parse(at('11:05')) });
    expect(records).toContainEqual({ id: `td:t1:${TODAY}`, kind: 'todo', refId: 't1' });
    expect(records.every((r) => r.kind === 'event' || r.kind === 'todo')).toBe(true);

    applySyncedReminders([{ id: `ev:e2:${TODAY}`, kind: 'event', refId: 'e2', state: 'skipped', note: '那边跳过了' }]);
    expect(item(`ev:e2:${TODAY}`)).toMatchObject({ state: 'skipped', note: '那边跳过了' });
  });

  it.each([
    ['done', 'td:t1:2026-12-17', (s: ReturnType<typeof useSchedule.getState>) => expect(s.todos[0].done).toBe(true)],
    ['postpone', 'td:t1:2026-12-17', (s: ReturnType<typeof useSchedule.getState>) => expect(s.todos[0].dueAt).toBe(at('15:00', '2026-12-18'))],
  ])('a notification action %s on a to-do', async (verb, id, check) => {
    setSchedule([], [todo('t1', '交周报', { dueAt: at('15:00') })]);
    await start();
    applyReminderAction(id, verb);
    check(useSchedule.getState());
  });

  it('other notification actions open the page of the item', async () => {
    await start();
    applyReminderAction('focus:1', 'open');
    expect(bridge.current.showMain).toHaveBeenCalled();
    expect(usePrefs.getState().view).toBe('focus');
    applyReminderAction('water:x', 'open');
    expect(usePrefs.getState().view).toBe('reminders');
  });
});

describe('the phone path', () => {
  it('applies drained to-do actions before the start, the rest after, and runs without an interval', async () => {
    bridge.current.capabilities.nativeReminders = true;
    setSchedule([event('e1', '周会', at('10:20'))], [todo('t1', '交周报', { dueAt: at('15:00') })]);
    bridge.current.drainNativeActions
      .mockResolvedValueOnce({ actions: [{ id: `td:t1:${TODAY}`, action: 'done' }, { id: `ev:e1:${TODAY}`, action: 'snooze' }] })
      .mockResolvedValueOnce({ actions: [] });
    await start();
    expect(useSchedule.getState().todos[0].done).toBe(true);
    expect(item(`ev:e1:${TODAY}`)?.state).toBe('snoozed');
    expect(reminderSchedulerForTests()?.timer).toBeNull();
    expect(bridge.current.setNativeQuietHours).toHaveBeenCalledWith({ start: '23:00', end: '07:00' });
    const synced = bridge.current.syncNativeReminders.mock.calls.at(-1)?.[0] as Array<{ id: string; kind: string; dueAt: string; intrusive: boolean }>;
    expect(synced.find((n) => n.id === `ev:e1:${TODAY}`)).toMatchObject({ kind: 'event', intrusive: true });
    expect(synced.find((n) => n.id === `td:t1:${TODAY}`)).toBeUndefined();

    useReminders.getState().setCare({ quietStart: '22:00' });
    expect(bridge.current.setNativeQuietHours).toHaveBeenLastCalledWith({ start: '22:00', end: '07:00' });
  });
});

describe('trayTodayList', () => {
  it('lists events only, never to-dos', () => {
    setSchedule([event('e1', '周会', at('11:00'))], [todo('t1', '交周报', { dueAt: at('09:00') })]);
    expect(trayTodayList(START)).toEqual(['11:00 周会']);
    expect(dayKey(START)).toBe(TODAY);
  });
});
