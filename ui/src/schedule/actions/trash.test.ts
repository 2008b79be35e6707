import { beforeEach, describe, expect, it } from 'vitest';

import type { Todo } from '../records';
import { clickUndo, lastToast, local, NOW_ISO, scheduleHarness, toasts, todo, TODOS_AND_TRASH, trashed } from './testing';

const h = scheduleHarness();
const { s, start, stored } = h;

describe('trash', () => {
  beforeEach(() => start(TODOS_AND_TRASH));

  it('moves a to-do to the trash first, with a trash-scoped undo, and restores it', async () => {
    s().setTodoBucket('i2', 'trash');
    expect((await stored()).trash).toEqual([{ ...todo('i2'), deletedAt: NOW_ISO }, trashed]);
    expect(lastToast()).toMatchObject({ text: '「待办i2」已移到垃圾箱', icon: 'undo', scope: 'trash' });
    clickUndo();
    expect(((await stored()).todos as Todo[]).map((t) => t.id)).toEqual(['i2', 'i1']);
    s().deleteTodo('i1', { silent: true });
    expect(toasts()).toEqual([]);
    expect(s().trash[0].id).toBe('i1');
  });

  it('purges from the trash without undo', async () => {
    s().purgeTodo('i9');
    expect((await stored()).trash).toEqual([]);
    expect(lastToast()).toMatchObject({ text: '「旧的」已从垃圾箱删掉', icon: 'check', ttl: 6000 });
    expect(lastToast().actions).toBeUndefined();
  });

  it('empties the trash and its undo merges the old entries back beside newer ones', async () => {
    s().deleteTodo('i2');
    s().emptyTrash();
    expect(toasts().map((t) => t.text)).toEqual(['垃圾箱已清空(2 条)']);
    const emptied = lastToast();
    s().deleteTodo('i1'); // trashed after the emptying
    clickUndo(emptied);
    expect((await stored()).trash).toEqual([
      { ...todo('i1', { dueAt: local(2026, 3, 4, 18), endAt: local(2026, 3, 4, 19) }), deletedAt: NOW_ISO },
      { ...todo('i2'), deletedAt: NOW_ISO },
      trashed,
    ]);
  });
});
