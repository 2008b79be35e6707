import { describe, expect, it, vi } from 'vitest';

const calls: unknown[][] = [];
vi.mock('../schedule/useSchedule.ts', () => ({
  useSchedule: {
    getState: () => ({
      todos: [],
      addDraft: (draft: unknown, source: unknown) => {
        calls.push(['addDraft', draft, source]);
        return 'i42';
      },
      deleteTodo: (id: string) => calls.push(['deleteTodo', id]),
      deleteEvent: (id: string) => calls.push(['deleteEvent', id]),
      updateTodo: () => undefined,
    }),
  },
}));

describe('browser mock hand-off within one tab', () => {
  it('adds straight into the schedule store of the same page and removes a to-do or else an event', async () => {
    const { browserMockBridge } = await import('./browserMockBridge');
    const draft = { kind: 'todo', title: '交周报' };
    const source = { kind: 'mini' };
    expect(await browserMockBridge.addDraftInMain(draft, source)).toBe('i42');
    await browserMockBridge.removeInMain('todo', 'i42');
    await browserMockBridge.removeInMain('event', 'i7');
    await browserMockBridge.removeInMain('anything', 'i8');
    expect(calls).toEqual([
      ['addDraft', draft, source],
      ['deleteTodo', 'i42'],
      ['deleteEvent', 'i7'],
      ['deleteEvent', 'i8'],
    ]);
  });
});
