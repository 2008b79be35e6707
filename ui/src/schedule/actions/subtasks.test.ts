import { beforeEach, describe, expect, it } from 'vitest';

import type { ScheduleEvent, Todo } from '../records';
import { clickUndo, event, lastToast, scheduleHarness, todo } from './testing';

const h = scheduleHarness();
const { s, start, stored } = h;

describe('subtasks', () => {
  beforeEach(() => start({ events: [event('e1')], todos: [todo('a')] }));

  it('adds, toggles and removes subtasks with an undo that puts one back in place', async () => {
    expect(s().addSubtask('todo', 'a', '   ')).toBeUndefined();
    const first = s().addSubtask('todo', 'a', `  ${'长'.repeat(250)} `)!;
    const second = s().addSubtask('todo', 'a', '第二步')!;
    s().toggleSubtask('todo', 'a', first);
    s().addSubtask('event', 'e1', '订会议室');
    expect(((await stored()).todos as Todo[])[0].subtasks).toEqual([
      { id: first, title: '长'.repeat(200), done: true },
      { id: second, title: '第二步', done: false },
    ]);
    expect(((await stored()).events as ScheduleEvent[])[0].subtasks?.map((x) => x.title)).toEqual(['订会议室']);
    s().removeSubtask('todo', 'a', first);
    expect(lastToast()).toMatchObject({ text: `已移除「${'长'.repeat(200)}」`, icon: 'undo' });
    clickUndo();
    expect(s().todos[0].subtasks?.map((x) => x.id)).toEqual([first, second]);
  });
});
