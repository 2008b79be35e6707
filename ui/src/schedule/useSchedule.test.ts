import { describe, expect, it } from 'vitest';

import { readQueue } from '../usage/telemetry';
import type { TrashedTodo } from './records';
import { NOT_READY_TEXT, READ_FAILED_TEXT } from './useSchedule';
import { NOW_ISO, event, lastToast, local, scheduleHarness, todo } from './actions/testing';

const h = scheduleHarness();
const { s, start } = h;

describe('hydrate', () => {
  it('starts empty on first start and saves the four documents at once, in order', async () => {
    await s().hydrate();
    expect(s().hydrated).toBe(true);
    expect(h.repo.writes).toEqual([
      ['events', '[]'],
      ['todos', '[]'],
      ['trash', '[]'],
      ['slots', '[]'],
    ]);
  });

  it('reads stored lists, fills missing event fields and stamps the trash', async () => {
    const legacy = { id: 'i5', title: '老日程', startAt: local(2026, 3, 1, 9), activity: [] };
    const trashed = todo('i7');
    await start({ events: [legacy], todos: [todo('i6')], trash: [trashed], slots: [] });
    expect(s().events[0]).toMatchObject({ id: 'i5', remindBeforeMin: 15, repeat: 'none' });
    expect(s().trash).toEqual([{ ...trashed, deletedAt: NOW_ISO }]);
    // The stamping was saved during the load.
    expect(JSON.parse(h.repo.data.get('trash')!)).toEqual([{ ...trashed, deletedAt: NOW_ISO }]);
  });

  it('saves nothing when the stored data needs no repair', async () => {
    h.repo.data.set('events', '[]');
    h.repo.data.set('todos', JSON.stringify([todo('i1')]));
    await s().hydrate();
    await s().writesSettled();
    expect(h.repo.writes).toEqual([]);
  });

  it.each([
    ['a row that is not JSON', () => h.repo.data.set('todos', '{not json')],
    ['a row that is not a list', () => h.repo.data.set('events', '{"id":"i1"}')],
    ['a failing read', () => (h.repo.failGet = new Error('disk I/O error'))],
  ])('stays read-only after %s and refuses every change', async (_name, damage) => {
    h.repo.data.set('events', '[]');
    damage();
    await s().hydrate();
    expect(s().hydrated).toBe(false);
    expect(s().readOnly).toBe(true);
    expect(lastToast()).toMatchObject({ text: READ_FAILED_TEXT, icon: 'bell', ttl: 60000 });
    expect(() => s().addDraft({ kind: 'todo', title: '买牛奶' }, { kind: 'mini', at: NOW_ISO })).toThrow(READ_FAILED_TEXT);
    expect(() => s().deleteTodo('i1')).toThrow(READ_FAILED_TEXT);
    await expect(s().flushSchedule()).rejects.toThrow(READ_FAILED_TEXT);
    expect(s().todos).toEqual([]);
    // A later call does not read again: the page stays read-only until it is reloaded.
    h.repo.failGet = null;
    h.repo.data.set('events', '[]');
    h.repo.data.set('todos', '[]');
    await s().hydrate();
    expect(s().hydrated).toBe(false);
    expect(h.repo.writes).toEqual([]);
  });

  it('refuses changes before the read finished, so no capture is reported as saved', async () => {
    expect(() => s().addDraft({ kind: 'todo', title: '买牛奶' })).toThrow(NOT_READY_TEXT);
    expect(() => s().toggleTodo('i1')).toThrow(NOT_READY_TEXT);
    await expect(s().flushSchedule()).rejects.toThrow(NOT_READY_TEXT);
    await s().writesSettled();
    expect(h.repo.writes).toEqual([]);
    expect(readQueue()).toEqual([]);
  });

  it('never mints an id that is already stored', async () => {
    const probe = s();
    await start({ events: [], todos: [] });
    const first = probe.addDraft({ kind: 'todo', title: 'a' });
    const n = Number(first.slice(1));
    await s().writesSettled();
    h.store.setState({ hydrated: false });
    h.repo.data.set('todos', JSON.stringify([todo(`i${n + 1}`, { subtasks: [{ id: `i${n + 2}`, title: 's', done: false }] })]));
    h.repo.data.set('slots', JSON.stringify([{ id: `i${n + 3}`, todoId: 'x', startAt: NOW_ISO, endAt: NOW_ISO, by: 'manual' }]));
    await s().hydrate();
    expect(s().addDraft({ kind: 'todo', title: 'b' })).toBe(`i${n + 4}`);
  });
});

describe('applySync', () => {
  it('merges the lists it is given and waits for the save', async () => {
    await start({ events: [event('i1')], todos: [todo('i2')] });
    await s().applySync({ todos: [todo('i3')], trash: [todo('i4') as TrashedTodo] });
    expect(JSON.parse(h.repo.data.get('todos')!)).toEqual([todo('i3')]);
    expect(JSON.parse(h.repo.data.get('trash')!)).toEqual([{ ...todo('i4'), deletedAt: NOW_ISO }]);
    expect(s().events.map((e) => e.id)).toEqual(['i1']);
  });

  it('fails when the save fails, and the failure notice names the write', async () => {
    await start();
    h.repo.failSet = new Error('disk full');
    await expect(s().applySync({ todos: [todo('i3')] })).rejects.toThrow('disk full');
    expect(console.error).toHaveBeenCalledWith('[schedule] 保存失败', h.repo.failSet);
    await expect(s().flushSchedule()).rejects.toThrow('disk full');
  });
});
