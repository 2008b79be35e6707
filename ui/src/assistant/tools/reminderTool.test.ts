import { describe, expect, it, vi } from 'vitest';
import { fakePorts, textOf } from './fakePorts.testing';
import { reminderTool } from './reminderTool';

const AT = '2026-03-06T15:00:00+08:00';

describe('reminder set', () => {
  it('sets what the user accepted, edited in the card', async () => {
    const setReminder = vi.fn(async () => 'e7');
    const { ports, drafts } = fakePorts({
      repo: { setReminder },
      decide: (d) => ({ accepted: true, final: { ...d, title: '看火', startAt: '2026-03-06T16:30:00+08:00' } }),
    });
    const r = await reminderTool(ports).execute('c', { action: 'set', title: '看锅', time: AT });
    expect(drafts).toEqual([{ kind: 'reminder', title: '看锅', startAt: AT }]);
    expect(setReminder).toHaveBeenCalledWith({ kind: 'reminder', title: '看火', startAt: '2026-03-06T16:30:00+08:00' });
    expect(textOf(r)).toBe('已设置提醒「看火」');
    expect(r.details).toEqual({ id: 'e7', display: { kind: 'reminder', action: 'create', title: '看火', time: '03-06 16:30' } });
  });

  it('writes nothing when declined', async () => {
    const setReminder = vi.fn();
    const { ports } = fakePorts({ repo: { setReminder }, decide: () => ({ accepted: false }) });
    const r = await reminderTool(ports).execute('c', { action: 'set', title: '看锅', time: AT });
    expect(textOf(r)).toBe('用户没有采纳这条提醒');
    expect(r.details.display).toEqual({ kind: 'reminder', action: 'create', title: '看锅', time: '03-06 15:00', declined: true });
    expect(setReminder).not.toHaveBeenCalled();
  });

  it.each([
    [{ title: '看锅', time: '2026-03-06 15:00' }, '时间没写清楚,这条提醒没记上', false],
    [{ time: AT }, undefined, true],
    [{ title: '看锅' }, undefined, true],
  ])('refuses %j before asking', async (args, user, protocol) => {
    const { ports, drafts } = fakePorts({ repo: {} });
    const r = await reminderTool(ports).execute('c', { action: 'set', ...args });
    expect(r.details.error).toBe(true);
    expect(!!r.details.protocol).toBe(protocol);
    expect(r.details.userMessage).toBe(user);
    expect(drafts).toHaveLength(0);
  });
});

describe('reminder snooze and cancel', () => {
  it.each([
    ['snoozed', { ok: true, minutes: 1440 }, 5000, '已延后 1440 分钟', 1440],
    ['snoozed by default', { ok: true, minutes: 10 }, undefined, '已延后 10 分钟', 10],
    ['collected', { ok: true, collected: true, note: '会议已经开始了' }, 5, '会议已经开始了', 5],
  ])('%s', async (_n, answer, untilMin, text, minutes) => {
    const snoozeReminder = vi.fn(async () => answer);
    const restoreReminder = vi.fn(async () => true);
    const { ports, toasts } = fakePorts({ repo: { snoozeReminder, restoreReminder } });
    const r = await reminderTool(ports).execute('c', { action: 'snooze', id: 'i1', untilMin });
    expect(snoozeReminder).toHaveBeenCalledWith('i1', minutes);
    expect(textOf(r)).toBe(text);
    expect(r.details.display).toEqual({ kind: 'reminder', action: 'update', title: '提醒', note: text });
    expect(toasts.map((t) => t.text)).toEqual([text]);
    toasts[0].undo();
    expect(restoreReminder).toHaveBeenCalledWith('i1');
  });

  it('cancels with a toast undo; the card is not undoable when the toast fails', async () => {
    const { ports, toasts } = fakePorts({ repo: { cancelReminder: async () => true, restoreReminder: vi.fn() } });
    const r = await reminderTool(ports).execute('c', { action: 'cancel', id: 'i1' });
    expect(textOf(r)).toBe('已取消');
    expect(r.details.display).toEqual({ kind: 'reminder', action: 'delete', title: '提醒已取消' });
    expect(toasts[0].text).toBe('已取消提醒');
    ports.confirm.notifyUndoable = () => { throw new Error('没有窗口'); };
    const quiet = await reminderTool(ports).execute('c', { action: 'cancel', id: 'i1', title: '开会' });
    expect(quiet.details.display).toEqual({ kind: 'reminder', action: 'delete', title: '开会', undoable: false });
  });

  it.each([
    ['snooze', { snoozeReminder: async () => ({ ok: false }) }, '没找到这条提醒,没有延后'],
    ['cancel', { cancelReminder: async () => false }, '没找到这条提醒,没有取消'],
  ] as const)('%s of a reminder not planned today', async (action, repo, user) => {
    const { ports, toasts } = fakePorts({ repo });
    const r = await reminderTool(ports).execute('c', { action, id: 'x' });
    expect(r.details).toEqual({ error: true, userMessage: user });
    expect(textOf(r)).toBe('这条提醒还没排上 —— 提醒只对今天排,明天以后的到那天才会有');
    expect(toasts).toHaveLength(0);
  });

  it('turns a throw into the failure card', async () => {
    const { ports } = fakePorts({ repo: { snoozeReminder: async () => { throw new Error('坏了'); } } });
    const r = await reminderTool(ports).execute('c', { action: 'snooze', id: 'i1' });
    expect(r.details.display).toMatchObject({ kind: 'reminder', action: 'update', title: '提醒', undoable: false });
  });
});
