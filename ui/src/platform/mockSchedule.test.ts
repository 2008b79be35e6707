import { describe, expect, it } from 'vitest';

import { browserMockBridge, serveMockSchedule, type MockSchedule } from './browserMockBridge';

function recordingSchedule(calls: unknown[][]): MockSchedule {
  return {
    todos: [{ id: 'i3' }],
    addDraft: (draft: unknown, source: unknown) => {
      calls.push(['addDraft', draft, source]);
      return 'i42';
    },
    updateTodo: (id: string, patch: unknown) => calls.push(['updateTodo', id, patch]),
    deleteTodo: (id: string) => calls.push(['deleteTodo', id]),
    deleteEvent: (id: string) => calls.push(['deleteEvent', id]),
  };
}

describe('browser mock hand-off within one tab', () => {
  it('adds straight into the schedule the page handed in and removes a to-do or else an event', async () => {
    const calls: unknown[][] = [];
    const stop = serveMockSchedule(() => recordingSchedule(calls));
    const draft = { kind: 'todo', title: '交周报' };
    const source = { kind: 'mini' };
    expect(await browserMockBridge.addDraftInMain(draft, source)).toBe('i42');
    expect(await browserMockBridge.addDraftInMain({ kind: 'todo', title: '改成周五' }, source, { replaces: 'i3' })).toBe('i3');
    await browserMockBridge.removeInMain('todo', 'i42');
    await browserMockBridge.removeInMain('event', 'i7');
    await browserMockBridge.removeInMain('anything', 'i8');
    expect(calls).toEqual([
      ['addDraft', draft, source],
      ['updateTodo', 'i3', { title: '改成周五' }],
      ['deleteTodo', 'i42'],
      ['deleteEvent', 'i7'],
      ['deleteEvent', 'i8'],
    ]);

    stop();
    await expect(browserMockBridge.addDraftInMain(draft, source)).rejects.toThrow('日程模块不在这一版里');
  });
});
