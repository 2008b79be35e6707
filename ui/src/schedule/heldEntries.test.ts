import { describe, expect, it } from 'vitest';

import { MemoryRepo } from '../storage/testing';
import { READ_FAILED_TEXT } from './actions/context';
import { createEntryHold } from './heldEntries';
import { createScheduleStore } from './useSchedule';

// A schedule store whose read waits until the test lets it go, or fails.
function slowStore() {
  const repo = new MemoryRepo();
  let release!: () => void;
  let fail!: (error: Error) => void;
  const opened = new Promise<MemoryRepo>((resolve, reject) => {
    release = () => resolve(repo);
    fail = reject;
  });
  const store = createScheduleStore({ repo: () => opened, isMainWindow: true });
  const hydrating = store.getState().hydrate();
  const enter = createEntryHold(store);
  const addTodo = (title: string) => () => store.getState().addDraft({ kind: 'todo', title });
  return { repo, store, hydrating, enter, addTodo, release, fail };
}

const titles = (store: ReturnType<typeof slowStore>['store']) => store.getState().todos.map((t) => t.title);

describe('entries made before the schedule is read', () => {
  it('are held, then added once each in the order entered, before anything entered after the read', async () => {
    const { repo, store, hydrating, enter, addTodo, release } = slowStore();
    const first = enter(addTodo('一'));
    const second = enter(addTodo('二'));
    expect([first.held, second.held]).toEqual([true, true]);
    expect(store.getState().todos).toEqual([]);

    // Entered the moment the read is done, while the held ones are still to be added: after them.
    let third: ReturnType<typeof enter<string>> | undefined;
    store.subscribe((state) => {
      if (state.hydrated && !third) third = enter(addTodo('三'));
    });
    release();
    await hydrating;
    expect(third?.held).toBe(true);
    const ids = await Promise.all([first, second, third!].map((e) => (e.held ? e.added : e.value)));
    expect(new Set(ids).size).toBe(3);
    // Newest first, as the list keeps them.
    expect(titles(store)).toEqual(['三', '二', '一']);

    // With nothing held an entry is added at once.
    const fourth = enter(addTodo('四'));
    expect(fourth).toEqual({ held: false, value: expect.any(String) });
    expect(titles(store)).toEqual(['四', '三', '二', '一']);
    await store.getState().writesSettled();
    expect(JSON.parse(repo.data.get('todos')!).map((t: { title: string }) => t.title)).toEqual(['四', '三', '二', '一']);
  });

  it("hand every held entry the read's error when the read fails, and add nothing", async () => {
    const { store, hydrating, enter, addTodo, fail } = slowStore();
    const held = [enter(addTodo('一')), enter(addTodo('二'))];
    fail(new Error('disk gone'));
    await hydrating;
    for (const entry of held) {
      expect(entry.held).toBe(true);
      if (entry.held) await expect(entry.added).rejects.toThrow(READ_FAILED_TEXT);
    }
    expect(store.getState().todos).toEqual([]);
    // Later entries are refused by the store at once, with the same error.
    expect(() => enter(addTodo('三'))).toThrow(READ_FAILED_TEXT);
  });
});
