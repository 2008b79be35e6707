import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushStores, registerStoreFlush } from './flushStores';
import { MemoryRepo } from './testing';
import {
  flushToolFailures,
  getToolFailurePersistErrors,
  logToolFailure,
  mergeToolFailures,
  resetToolFailuresForTests,
  toolFailuresSettled,
  type ToolFailureEntry,
} from './toolFailures';
import { isTrustedTrimAudit } from './trimAudit';

let repo: MemoryRepo;
beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-03-02T08:00:00.000Z'), toFake: ['Date'] });
  repo = new MemoryRepo();
  resetToolFailuresForTests(async () => repo);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const entry = (at: string, message = 'm', tool = 'item'): ToolFailureEntry => ({ at, tool, name: 'Error', message });

describe('tool-failure log', () => {
  it('stores each failure with its time, and cuts the stack to 4000 characters', async () => {
    logToolFailure({ tool: 'item', name: 'TypeError', message: 'x is undefined', stack: 's'.repeat(5000) });
    logToolFailure({ tool: 'schema:item', name: 'SCHEMA_REJECT', message: 'title: 必填' });
    await toolFailuresSettled();
    const stored = (await repo.get('toolFailures')) as ToolFailureEntry[];
    expect(stored[0]).toMatchObject({ at: '2026-03-02T08:00:00.000Z', tool: 'item', name: 'TypeError', message: 'x is undefined' });
    expect(stored[0].stack).toHaveLength(4000);
    expect(stored[1]).toEqual({ at: '2026-03-02T08:00:00.000Z', tool: 'schema:item', name: 'SCHEMA_REJECT', message: 'title: 必填' });
    expect('stack' in stored[1]).toBe(false);
  });

  it('merges: drops malformed entries, keeps the first of equal at|tool|message, sorts by time, keeps the last 50', () => {
    const stored = [entry('2026-01-02T00:00:00.000Z', 'b'), { nope: true }, 'text', entry('2026-01-01T00:00:00.000Z', 'a')];
    const dup = { ...entry('2026-01-02T00:00:00.000Z', 'b'), name: 'Later' };
    expect(mergeToolFailures(stored, [dup, entry('2026-01-03T00:00:00.000Z', 'c')]).map((e) => [e.message, e.name])).toEqual([
      ['a', 'Error'],
      ['b', 'Error'],
      ['c', 'Error'],
    ]);
    const many = Array.from({ length: 51 }, (_, i) => entry(new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString(), 'n' + i));
    const merged = mergeToolFailures([], many);
    expect(merged[0].message).toBe('n1');
    expect(merged.at(-1)!.message).toBe('n50');
    expect(mergeToolFailures({ not: 'an array' }, [entry('2026-01-01T00:00:00.000Z')])).toEqual([entry('2026-01-01T00:00:00.000Z')]);
  });

  it('logging the same failure twice keeps one entry; a stored value that is not a list is replaced', async () => {
    await repo.set('toolFailures', 'garbage');
    logToolFailure({ tool: 'item', name: 'Error', message: 'same' });
    logToolFailure({ tool: 'item', name: 'Error', message: 'same' });
    await toolFailuresSettled();
    expect(await repo.get('toolFailures')).toEqual([entry('2026-03-02T08:00:00.000Z', 'same')]);
  });

  it('never fails its caller: write failures are counted and warned', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    repo.failSet = new Error('disk full');
    expect(() => logToolFailure({ tool: 'item', name: 'Error', message: 'a' })).not.toThrow();
    logToolFailure({ tool: 'item', name: 'Error', message: 'b' });
    await toolFailuresSettled();
    expect(getToolFailurePersistErrors()).toBe(2);
    expect(warn).toHaveBeenCalledWith('[failureLog] 写不进本机缓冲', repo.failSet);
    repo.failSet = null;
    await flushToolFailures();
    expect(((await repo.get('toolFailures')) as ToolFailureEntry[]).map((e) => e.message)).toEqual(['a', 'b']);
  });

  it('flush does nothing when this run logged nothing, and passes its failure to the caller', async () => {
    repo.failGet = new Error('locked');
    await expect(flushToolFailures()).resolves.toBeUndefined();
    logToolFailure({ tool: 'item', name: 'Error', message: 'a' });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await expect(flushToolFailures()).rejects.toThrow('locked');
  });
});

describe('flushStores', () => {
  it('gives an empty list when every flush succeeds', async () => {
    registerStoreFlush('chat', async () => undefined);
    expect(await flushStores()).toEqual([]);
  });

  it('names the stores whose flush failed, in table order, and logs why', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    registerStoreFlush('schedule', async () => {
      throw new Error('schedule');
    });
    registerStoreFlush('chat', () => {
      throw new Error('chat');
    });
    logToolFailure({ tool: 'item', name: 'Error', message: 'a' });
    await toolFailuresSettled();
    repo.failSet = new Error('full');
    expect(await flushStores()).toEqual(['对话', '日程和待办', '出错记录']);
    expect(error).toHaveBeenCalledWith('[export] 落盘没成功,这一项导出的可能不是最新的:', 'chat', expect.any(Error));
    registerStoreFlush('schedule', async () => undefined);
    registerStoreFlush('chat', async () => undefined);
  });
});

describe('trim audit', () => {
  it.each([
    [{ since: '2026-01-01T00:00:00.000Z', trusted: true }, true],
    [{ since: '2026-01-01T00:00:00.000Z', trusted: 'true' }, false],
    [{ since: '2026-01-01T00:00:00.000Z', trusted: false }, false],
    [{ since: '2026-01-01T00:00:00.000Z' }, false],
    [null, false],
    ['trusted', false],
  ])('%j is trusted: %s', (value, trusted) => {
    expect(isTrustedTrimAudit(value)).toBe(trusted);
  });
});
