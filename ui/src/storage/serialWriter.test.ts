import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { allWritesSettled, serialWriter, documentsWriter } from './serialWriter';
import { settleWrites } from './settleWrites';
import { registerStoreFlush } from './flushStores';
import { MemoryRepo } from './testing';
import { resetWriteFailuresForTests, WRITE_FAILURE_TEXT } from './writeFailure';
import { holdWrites, releaseWrites } from './writeGate';
import { deferred } from '../testing/deferred';

const flush = () => new Promise<void>((r) => setTimeout(r, 0));
const notices = () => useToasts.getState().toasts.filter((t) => t.text === WRITE_FAILURE_TEXT);

beforeEach(() => {
  resetToastsForTests();
  resetWriteFailuresForTests();
  releaseWrites();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  releaseWrites();
});

describe('serialWriter', () => {
  it('runs saves one after another in call order even when an earlier save is slow', async () => {
    const log: string[] = [];
    const first = deferred();
    const writer = serialWriter(async (name: string, gate?: Promise<void>) => {
      log.push('start ' + name);
      if (gate) await gate;
      log.push('end ' + name);
    }, '日程与待办');
    const a = writer.run('a', first.promise);
    const b = writer.run('b');
    const c = writer.run('c');
    await flush();
    expect(log).toEqual(['start a']);
    first.resolve();
    await Promise.all([a, b, c]);
    expect(log).toEqual(['start a', 'end a', 'start b', 'end b', 'start c', 'end c']);
  });

  it('keeps going after a failed save, rejects that caller with its own error and shows one notice', async () => {
    const boom = new Error('disk full');
    const seen: string[] = [];
    const writer = serialWriter(async (name: string) => {
      seen.push(name);
      if (name === 'a') throw boom;
    }, '日程与待办');
    const outcomes = await Promise.allSettled([writer.run('a'), writer.run('b'), writer.run('c')]);
    expect(seen).toEqual(['a', 'b', 'c']);
    expect(outcomes.map((o) => o.status)).toEqual(['rejected', 'fulfilled', 'fulfilled']);
    expect((outcomes[0] as PromiseRejectedResult).reason).toBe(boom);
    expect(notices()).toHaveLength(1);
    expect(notices()[0].icon).toBe('bell');
    expect(console.error).toHaveBeenCalledWith('[write] 日程与待办 写盘失败', boom);
  });

  it('shows the notice again only after every failing store has saved once', async () => {
    let failA = true;
    let failB = true;
    const a = serialWriter(async () => {
      if (failA) throw new Error('a');
    }, '目标');
    const b = serialWriter(async () => {
      if (failB) throw new Error('b');
    }, '记忆');
    const pushes = () => notices().length;

    await a.run().catch(() => undefined);
    await b.run().catch(() => undefined);
    expect(pushes()).toBe(1);

    failA = false;
    await a.run();
    await b.run().catch(() => undefined);
    expect(pushes()).toBe(1);

    failB = false;
    await b.run();
    useToasts.getState().dismiss(notices()[0].id);
    failA = true;
    await a.run().catch(() => undefined);
    expect(pushes()).toBe(1);
  });

  it('holds back saves queued while the gate is held, but not saves queued before the hold', async () => {
    const log: string[] = [];
    const slow = deferred();
    const writer = serialWriter(async (name: string, gate?: Promise<void>) => {
      if (gate) await gate;
      log.push(name);
    }, '专注');
    const before = writer.run('before-hold', slow.promise);
    const queuedEarly = writer.run('queued-before-hold');
    holdWrites();
    holdWrites(); // a second hold changes nothing
    const during = writer.run('during-hold');
    slow.resolve();
    await Promise.all([before, queuedEarly]);
    await flush();
    expect(log).toEqual(['before-hold', 'queued-before-hold']);
    releaseWrites();
    await during;
    expect(log).toEqual(['before-hold', 'queued-before-hold', 'during-hold']);
    releaseWrites(); // releasing with no hold is harmless
  });

  it('a save queued during one hold waits for that hold even when a later hold follows', async () => {
    const log: string[] = [];
    const writer = serialWriter(async (name: string) => {
      log.push(name);
    }, '对话');
    holdWrites();
    const first = writer.run('first');
    releaseWrites();
    holdWrites();
    await first;
    expect(log).toEqual(['first']);
    const second = writer.run('second');
    await flush();
    expect(log).toEqual(['first']);
    releaseWrites();
    await second;
    expect(log).toEqual(['first', 'second']);
  });

  it('settled resolves after every queued save, failed ones included, and never rejects', async () => {
    const done: string[] = [];
    const writer = serialWriter(async (name: string) => {
      await flush();
      done.push(name);
      if (name === 'x') throw new Error('x');
    }, '附件');
    writer.run('x').catch(() => undefined);
    writer.run('y');
    await expect(writer.settled()).resolves.toBeUndefined();
    expect(done).toEqual(['x', 'y']);
  });
});

describe('documentsWriter', () => {
  it('writes the documents as they are when the save runs, all in one repository call', async () => {
    const repo = new MemoryRepo();
    const setMany = vi.spyOn(repo, 'setMany');
    let todos = ['t1'];
    let trash: string[] = [];
    const writer = documentsWriter(
      '日程与待办',
      () => [
        ['todos', todos],
        ['trash', trash],
      ],
      async () => repo,
    );
    const release = repo.holdSets();
    const first = writer.run();
    const second = writer.run();
    todos = [];
    trash = ['t1'];
    release();
    await Promise.all([first, second]);
    expect(setMany.mock.calls.map((call) => call[0])[0]).toEqual([
      ['todos', []],
      ['trash', ['t1']],
    ]);
    expect(await repo.get('todos')).toEqual([]);
    expect(await repo.get('trash')).toEqual(['t1']);
  });

  // What a restart waits for: every writer idle, also after saves queued while it waited, and
  // the stores whose writes failed named.
  it('settles every writer of the page, saves queued meanwhile included, and names the failing stores', async () => {
    const gates = { a: deferred(), b: deferred() };
    const log: string[] = [];
    const schedule = serialWriter(async (name: string, gate?: Promise<void>) => {
      if (gate) await gate;
      log.push(name);
    }, '日程与待办');
    const memory = serialWriter(async (fail: boolean) => {
      if (fail) throw new Error('disk full');
      log.push('memory');
    }, '记忆');
    // The store's own flush queues a save of what it holds now.
    registerStoreFlush('schedule', () => schedule.run('flush'));
    void schedule.run('a', gates.a.promise).catch(() => undefined);
    void memory.run(true).catch(() => undefined);
    let done: string[] | null = null;
    void settleWrites().then((names) => (done = names));
    await flush();
    void schedule.run('b', gates.b.promise);
    gates.a.resolve();
    await flush();
    expect(log).toEqual(['a', 'flush']);
    expect(done).toBeNull();
    gates.b.resolve();
    await vi.waitFor(() => expect(done).not.toBeNull());
    expect(log).toEqual(['a', 'flush', 'b']);
    expect(done).toEqual(['记忆']);
    await allWritesSettled();
    registerStoreFlush('schedule', () => Promise.resolve());
  });
});
