import { describe, expect, it } from 'vitest';

import { READ_FAILED_TEXT } from '../schedule/actions/context';
import { createEntryHold } from '../schedule/heldEntries';
import { createScheduleStore } from '../schedule/useSchedule';
import { MemoryRepo } from '../storage/testing';

import {
  createMiniDraftHandler,
  handleRemoveFromMini,
  NOT_SAVED_TEXT,
  type MiniTodoView,
  type ScheduleForMini,
} from './miniRequests';

interface FakeTodo extends MiniTodoView {
  source?: unknown;
}

// A schedule store reduced to what the hand-off touches, with a disk that can refuse writes.
function fakeSchedule() {
  const state = {
    hydrated: true,
    todos: [] as FakeTodo[],
    events: [] as { id: string; title: string }[],
    disk: null as null | { todos: FakeTodo[]; events: { id: string }[] },
    diskFails: false,
    serial: 0,
  };
  const store: ScheduleForMini & { deleteTodo(id: string): void; deleteEvent(id: string): void } = {
    get hydrated() {
      return state.hydrated;
    },
    get todos() {
      return state.todos;
    },
    addDraft(draft: never, source?: never) {
      const d = draft as { kind: string; title: string; dueAt?: string };
      state.serial += 1;
      const id = `i${state.serial}`;
      if (d.kind === 'todo') state.todos.unshift({ id, title: d.title, dueAt: d.dueAt, source });
      else state.events.push({ id, title: d.title });
      return id;
    },
    updateTodo(id, patch) {
      state.todos = state.todos.map((t) => (t.id === id ? { ...t, ...patch } : t));
    },
    undoCreateTodo(id) {
      state.todos = state.todos.filter((t) => t.id !== id);
    },
    undoCreateEvent(id) {
      state.events = state.events.filter((e) => e.id !== id);
    },
    deleteTodo(id) {
      state.todos = state.todos.filter((t) => t.id !== id);
    },
    deleteEvent(id) {
      state.events = state.events.filter((e) => e.id !== id);
    },
  };
  const handler = createMiniDraftHandler({
    schedule: () => store,
    whenRead: async (change) => {
      if (!state.hydrated) throw new Error(READ_FAILED_TEXT);
      return change();
    },
    saved: async () => {
      await Promise.resolve();
      if (state.diskFails) throw new Error('disk full');
      state.disk = structuredClone({ todos: state.todos, events: state.events });
    },
    validate: (draft) => {
      const d = draft as { kind?: unknown; title?: unknown };
      if (typeof d.title !== 'string' || d.title === '') return '标题不能为空';
      if (d.kind !== 'todo' && d.kind !== 'event') return 'kind 不对';
      return null;
    },
    now: () => '2026-12-17T11:00:00+08:00',
  });
  return { state, store, handler };
}

const todo = (title: string, dueAt?: string) => (dueAt ? { kind: 'todo', title, dueAt } : { kind: 'todo', title });

describe('add-draft from the mini bar', () => {
  it('stores the to-do with the mini source and answers only once it is on disk', async () => {
    const { state, handler } = fakeSchedule();
    const id = await handler(todo('交周报', '2026-12-18T15:00:00+08:00'), { kind: 'mini' }, 'req-1');
    expect(state.disk?.todos).toEqual([
      { id, title: '交周报', dueAt: '2026-12-18T15:00:00+08:00', source: { kind: 'mini', at: '2026-12-17T11:00:00+08:00' } },
    ]);
  });

  it('creates one item per request id, however often and however late the request comes again', async () => {
    const { state, handler } = fakeSchedule();
    const [a, b] = await Promise.all([handler(todo('买牛奶'), undefined, 'req-7'), handler(todo('买牛奶'), undefined, 'req-7')]);
    const c = await handler(todo('买牛奶'), undefined, 'req-7');
    expect([b, c]).toEqual([a, a]);
    expect(state.todos.map((t) => t.title)).toEqual(['买牛奶']);
    // Another request id is another capture.
    await handler(todo('买牛奶'), undefined, 'req-8');
    expect(state.todos.map((t) => t.title)).toEqual(['买牛奶', '买牛奶']);
  });

  it.each([
    ['the store could not read its documents', { hydrated: false }, READ_FAILED_TEXT, todo('交周报')],
    ['the write fails', { diskFails: true }, NOT_SAVED_TEXT, todo('交周报')],
    ['an event whose write fails', { diskFails: true }, NOT_SAVED_TEXT, { kind: 'event', title: '开会' }],
    ['the draft has no title', {}, '标题不能为空', { kind: 'todo', title: '' }],
    ['the draft is of an unknown kind', {}, 'kind 不对', { kind: 'note', title: 'x' }],
  ])('answers with an error and keeps nothing when %s', async (_what, setup, message, draft) => {
    const { state, handler } = fakeSchedule();
    Object.assign(state, setup);
    await expect(handler(draft, undefined, 'req-1')).rejects.toThrow(message);
    expect([state.todos, state.events]).toEqual([[], []]);
  });

  it('lets a failed request be tried again with the same id', async () => {
    const { state, handler } = fakeSchedule();
    state.diskFails = true;
    await expect(handler(todo('交周报'), undefined, 'req-1')).rejects.toThrow(NOT_SAVED_TEXT);
    state.diskFails = false;
    const id = await handler(todo('交周报'), undefined, 'req-1');
    expect(state.disk?.todos.map((t) => t.id)).toEqual([id]);
  });

  it('replaces the to-do named by "改一下" instead of adding a second one', async () => {
    const { state, handler } = fakeSchedule();
    const id = await handler(todo('交周报', '2026-12-18T15:00:00+08:00'), undefined, 'req-1');
    // Only the title changed: the due time stays.
    expect(await handler(todo('交季度周报'), undefined, 'req-2', id)).toBe(id);
    expect(state.disk?.todos).toMatchObject([{ id, title: '交季度周报', dueAt: '2026-12-18T15:00:00+08:00' }]);
    // A new time in the line moves it.
    await handler(todo('交季度周报', '2026-12-19T09:00:00+08:00'), undefined, 'req-3', id);
    expect(state.disk?.todos).toMatchObject([{ id, title: '交季度周报', dueAt: '2026-12-19T09:00:00+08:00' }]);
  });

  it('adds a new to-do when the one to replace is gone, and restores it when the change cannot be saved', async () => {
    const { state, handler } = fakeSchedule();
    const id = await handler(todo('交周报'), undefined, 'req-1');
    state.diskFails = true;
    await expect(handler(todo('交月报'), undefined, 'req-2', id)).rejects.toThrow(NOT_SAVED_TEXT);
    expect(state.todos).toMatchObject([{ id, title: '交周报' }]);
    state.diskFails = false;
    state.todos = [];
    const other = await handler(todo('交月报'), undefined, 'req-3', id);
    expect(other).not.toBe(id);
    expect(state.disk?.todos.map((t) => t.title)).toEqual(['交月报']);
  });
});

describe('add-draft with the schedule store itself', () => {
  async function withStore() {
    const repo = new MemoryRepo();
    const store = createScheduleStore({ repo: async () => repo, isMainWindow: true });
    await store.getState().hydrate();
    const enter = createEntryHold(store);
    const handler = createMiniDraftHandler({
      schedule: () => store.getState() as never,
      whenRead: async (change) => {
        const entry = enter(change);
        return entry.held ? entry.added : entry.value;
      },
      saved: () => store.getState().lastSave(),
      validate: () => null,
      now: () => '2026-12-17T11:00:00+08:00',
    });
    repo.writes.length = 0;
    return { repo, store, handler };
  }

  it.each([
    ['a new to-do', undefined],
    ['a to-do changed by "改一下"', 'replace'],
  ])('writes %s to disk once, not a second copy of the same state', async (_name, mode) => {
    const { repo, handler } = await withStore();
    let replaces: string | undefined;
    if (mode === 'replace') {
      replaces = await handler(todo('交周报'), undefined, 'req-0');
      repo.writes.length = 0;
    }
    const id = await handler(todo('交季度周报'), undefined, 'req-1', replaces);
    expect(repo.writes.map(([key]) => key)).toEqual(['events', 'todos', 'trash', 'slots']);
    expect(JSON.parse(repo.data.get('todos')!)).toMatchObject([{ id, title: '交季度周报' }]);
  });

  it('answers with an error and takes the to-do back out when its write fails', async () => {
    const { repo, store, handler } = await withStore();
    repo.failSet = new Error('disk full');
    await expect(handler(todo('交周报'), undefined, 'req-1')).rejects.toThrow(NOT_SAVED_TEXT);
    expect(store.getState().todos).toEqual([]);
  });
});

describe('remove-item from the mini bar', () => {
  it.each([
    ['todo', 'todos'],
    ['event', 'events'],
    ['', 'events'],
  ] as const)('kind %j removes from the %s', (kind, list) => {
    const { state, store } = fakeSchedule();
    state.todos = [{ id: 'i1', title: 'a' }];
    state.events = [{ id: 'i1', title: 'b' }];
    handleRemoveFromMini(() => store, kind, 'i1');
    expect(state[list]).toEqual([]);
    expect(state[list === 'todos' ? 'events' : 'todos']).toHaveLength(1);
  });
});
