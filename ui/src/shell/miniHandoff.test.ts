// The whole hand-off between the two windows, over a relay that behaves like the host's: every
// event reaches every window with the sender's label, and the main window may be slow.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { addDraftInMain, onAddDraftFromMini } from '../platform/handoff';
import type { NoltInternals, ShellEvent } from '../platform/internals';
import { READ_FAILED_TEXT } from '../schedule/actions/context';
import { createMiniDraftHandler } from './miniRequests';

function relay() {
  const listeners = new Set<{ event: string; label: string; handler: (e: ShellEvent) => void }>();
  let mainDelayMs = 0;
  const windowOf = (label: string): NoltInternals => ({
    shell: true,
    label,
    invoke: async () => null,
    async listen(event, handler) {
      const entry = { event, label, handler: handler as (e: ShellEvent) => void };
      listeners.add(entry);
      return () => listeners.delete(entry);
    },
    async emit(event, payload) {
      for (const l of [...listeners]) {
        if (l.event !== event) continue;
        const delay = l.label === 'main' ? mainDelayMs : 0;
        setTimeout(() => listeners.has(l) && l.handler({ event, payload, source: label }), delay);
      }
    },
    emitTo: async () => undefined,
  });
  return { mini: windowOf('mini'), main: windowOf('main'), other: windowOf('other'), slowMain: (ms: number) => (mainDelayMs = ms) };
}

function mainWindow() {
  const todos: { id: string; title: string; dueAt?: string }[] = [];
  let serial = 0;
  let hydrated = true;
  const handler = createMiniDraftHandler({
    schedule: () => ({
      hydrated,
      todos,
      addDraft: (draft: never) => {
        const id = `i${++serial}`;
        todos.unshift({ id, title: (draft as { title: string }).title });
        return id;
      },
      updateTodo: (id, patch) => Object.assign(todos.find((t) => t.id === id)!, patch),
      undoCreateTodo: () => undefined,
      undoCreateEvent: () => undefined,
    }),
    whenRead: async (change) => {
      if (!hydrated) throw new Error(READ_FAILED_TEXT);
      return change();
    },
    saved: async () => undefined,
    validate: () => null,
    now: () => '2026-12-17T11:00:00+08:00',
  });
  return { todos, handler, setHydrated: (v: boolean) => (hydrated = v) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('mini bar to main window hand-off', () => {
  it('a retry of a capture whose answer came too late gets the item already made, not a second one', async () => {
    const bus = relay();
    const main = mainWindow();
    onAddDraftFromMini(bus.main, main.handler);
    await vi.advanceTimersByTimeAsync(0);

    bus.slowMain(3500);
    const first = addDraftInMain(bus.mini, { kind: 'todo', title: '交周报' }, { kind: 'mini' }, { reqId: 'req-1' });
    const firstOutcome = first.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(3000);
    expect(await firstOutcome).toBe('MINI_ADD_TIMEOUT');
    await vi.advanceTimersByTimeAsync(600);
    expect(main.todos.map((t) => t.title)).toEqual(['交周报']);

    // Enter again: the same request id.
    bus.slowMain(0);
    const again = addDraftInMain(bus.mini, { kind: 'todo', title: '交周报' }, { kind: 'mini' }, { reqId: 'req-1' });
    await vi.advanceTimersByTimeAsync(10);
    await expect(again).resolves.toBe(main.todos[0].id);
    expect(main.todos).toHaveLength(1);
  });

  it('"改一下" changes the first item in place', async () => {
    const bus = relay();
    const main = mainWindow();
    onAddDraftFromMini(bus.main, main.handler);
    await vi.advanceTimersByTimeAsync(0);
    const id = addDraftInMain(bus.mini, { kind: 'todo', title: '交周报' }, { kind: 'mini' });
    await vi.advanceTimersByTimeAsync(10);
    const first = await id;
    const second = addDraftInMain(bus.mini, { kind: 'todo', title: '交月报' }, { kind: 'mini' }, { replaces: first });
    await vi.advanceTimersByTimeAsync(10);
    await expect(second).resolves.toBe(first);
    expect(main.todos).toEqual([{ id: first, title: '交月报' }]);
  });

  it('a store whose read failed answers with the read\'s error, as a refusal, instead of an id', async () => {
    const bus = relay();
    const main = mainWindow();
    main.setHydrated(false);
    onAddDraftFromMini(bus.main, main.handler);
    await vi.advanceTimersByTimeAsync(0);
    const outcome = addDraftInMain(bus.mini, { kind: 'todo', title: '交周报' }, { kind: 'mini' }).catch((e: Error) => [e.name, e.message]);
    await vi.advanceTimersByTimeAsync(10);
    expect(await outcome).toEqual(['DraftRefused', READ_FAILED_TEXT]);
    expect(main.todos).toEqual([]);
  });

  it('ignores requests that do not come from the mini window', async () => {
    const bus = relay();
    const main = mainWindow();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    onAddDraftFromMini(bus.main, main.handler);
    await vi.advanceTimersByTimeAsync(0);
    const outcome = addDraftInMain(bus.other, { kind: 'todo', title: '伪造' }, { kind: 'mini' }).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(3000);
    expect(await outcome).toBe('MINI_ADD_TIMEOUT');
    expect(main.todos).toEqual([]);
  });
});
