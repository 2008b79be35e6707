import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { allWritesSettled } from '../storage/serialWriter';
import { MemoryRepo } from '../storage/testing';
import { PAINT_WAIT_LIMIT_MS } from './afterPaint';
import { createScheduleStore } from './useSchedule';

// The page's frames, run by the test: each callback waits until `paint()`.
let frames: FrameRequestCallback[] = [];
const paint = () => {
  const due = frames;
  frames = [];
  for (const callback of due) callback(performance.now());
};

async function loadedStore(repo: MemoryRepo) {
  const store = createScheduleStore({ repo: async () => repo, isMainWindow: true });
  await store.getState().hydrate();
  await store.getState().writesSettled();
  repo.writes.length = 0;
  return store;
}

const savedTitles = (repo: MemoryRepo) => (JSON.parse(repo.data.get('todos') ?? '[]') as { title: string }[]).map((t) => t.title).sort();
const addTodo = (store: Awaited<ReturnType<typeof loadedStore>>, title: string) =>
  store.getState().addDraft({ kind: 'todo', title }, { kind: 'manual', at: new Date().toISOString() });

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("an action's save after its frame", () => {
  it('is written once the frame that shows the change and the next are painted, and the writers wait for it meanwhile', async () => {
    const repo = new MemoryRepo();
    const store = await loadedStore(repo);
    addTodo(store, '交周报');
    let settled = false;
    void allWritesSettled().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(repo.writes).toEqual([]);
    expect(settled).toBe(false);
    paint();
    await vi.advanceTimersByTimeAsync(0);
    expect(repo.writes).toEqual([]);
    paint();
    await vi.advanceTimersByTimeAsync(0);
    expect(savedTitles(repo)).toEqual(['交周报']);
    expect(settled).toBe(true);
  });

  it('is written at once for a caller that needs it stored, and by the limit when no frame comes', async () => {
    const repo = new MemoryRepo();
    const store = await loadedStore(repo);
    addTodo(store, '买菜');
    await store.getState().lastSave();
    expect(savedTitles(repo)).toEqual(['买菜']);

    addTodo(store, '取快递');
    await vi.advanceTimersByTimeAsync(PAINT_WAIT_LIMIT_MS - 1);
    expect(savedTitles(repo)).toEqual(['买菜']);
    await vi.advanceTimersByTimeAsync(1);
    expect(savedTitles(repo)).toEqual(['买菜', '取快递'].sort());
  });

  it('does not wait in a hidden page', async () => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    const repo = new MemoryRepo();
    const store = await loadedStore(repo);
    addTodo(store, '交周报');
    await vi.advanceTimersByTimeAsync(0);
    expect(savedTitles(repo)).toEqual(['交周报']);
  });
});
