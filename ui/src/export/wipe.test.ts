import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryBlobStore } from '../attachments/blobStore';
import { serialWriter } from '../storage/serialWriter';
import { MemoryRepo } from '../storage/testing';
import { GuardedRepo, allowWrites } from '../storage/wipeGuard';
import { resetWriteFailuresForTests } from '../storage/writeFailure';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { followWipe, settleCutWipe, wipeAllData, type WipeDeps, type WipeStage } from './wipe';

let steps: string[];
let stages: WipeStage[];

const PRODUCT_ITEMS = ['nolt_token', 'nolt:pane', 'nolt_telemetry_off', 'nolt_track_queue'];
const productItemsLeft = () =>
  Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)!)
    .filter((name) => name.startsWith('nolt:') || name.startsWith('nolt_'))
    .sort();

async function setup() {
  const inner = new MemoryRepo();
  await inner.set('todos', [{ id: 'i1' }]);
  await inner.set('attachments', [{ id: 'a1' }]);
  const repo = new GuardedRepo(inner);
  const blobs = new MemoryBlobStore();
  await blobs.write('a1', new Uint8Array([1]));
  // The desktop keyring, which outlives the app.
  const keyring = new Map([
    ['nolt_token', 'tok'],
    ['nolt_refresh', 'ref'],
  ]);
  localStorage.clear();
  for (const name of [...PRODUCT_ITEMS, 'other-app', 'nolt']) localStorage.setItem(name, 'x');
  const clearBlobs = blobs.clear.bind(blobs);
  blobs.clear = async () => {
    steps.push('blobs');
    return clearBlobs();
  };
  const clearRepo = inner.clear.bind(inner);
  inner.clear = async () => {
    steps.push('repo');
    return clearRepo();
  };
  const mark = inner.markWipe.bind(inner);
  inner.markWipe = async () => {
    steps.push('mark');
    return mark();
  };
  const unmark = inner.unmarkWipe.bind(inner);
  inner.unmarkWipe = async () => {
    steps.push('unmark');
    return unmark();
  };
  const deps: WipeDeps = {
    repo: async () => repo,
    blobs: () => blobs,
    clearTokens: vi.fn(async () => {
      steps.push('tokens');
      keyring.clear();
    }),
    storage: () => localStorage,
    resetHotkey: vi.fn(async () => {
      steps.push('hotkey');
    }),
    announce: (stage) => {
      stages.push(stage);
    },
    stopMini: vi.fn(async () => {
      steps.push('mini');
    }),
    pause: async () => undefined,
    reload: vi.fn(() => {
      steps.push('reload');
    }),
    wait: async () => undefined,
  };
  return { inner, repo, blobs, keyring, deps };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  steps = [];
  stages = [];
  resetToastsForTests();
  resetWriteFailuresForTests();
});
afterEach(() => allowWrites());

describe('wipeAllData', () => {
  it('stops the mini window, marks the wipe, then clears tokens, documents, files and product items, unmarks and reloads both windows', async () => {
    const { inner, blobs, keyring, deps } = await setup();
    await wipeAllData(deps);
    expect(steps).toEqual(['mini', 'mark', 'tokens', 'repo', 'blobs', 'unmark', 'hotkey', 'reload']);
    expect(stages).toEqual(['reload']);
    expect(await inner.keys()).toEqual([]);
    expect(await blobs.list()).toEqual([]);
    expect(keyring.size).toBe(0);
    expect(inner.marked).toBe(false);
    expect(productItemsLeft()).toEqual([]);
    expect(localStorage.getItem('other-app')).toBe('x');
  });

  // The app may end at any moment of a wipe. Whatever it ended after, what stays on disk is never
  // half (no token without its data, no attachment row naming a file that is gone), and the next
  // start finishes the wipe before anything is read.
  it.each(['mark', 'keyring', 'database', 'files'] as const)('ended after the %s step: nothing half, and the next start finishes the wipe', async (step) => {
    const { inner, blobs, keyring, deps } = await setup();
    deps.pause = async (at) => {
      if (at === step) await new Promise(() => undefined);
    };
    void wipeAllData(deps);
    await settle();
    expect(inner.marked).toBe(true);
    const todos = (await inner.get('todos')) as unknown[] | null;
    const rows = ((await inner.get('attachments')) ?? []) as { id: string }[];
    const files = await blobs.list();
    if (keyring.size > 0) expect(todos).not.toBeNull();
    for (const row of rows) expect(files).toContain(row.id);

    // The app ends here: the page's refusal of writes goes with it.
    allowWrites();
    steps = [];
    const reload = vi.fn();
    const goOn = await settleCutWipe({ ...deps, pause: async () => undefined, reload }, false);
    expect(goOn).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(await inner.keys()).toEqual([]);
    expect(await blobs.list()).toEqual([]);
    expect(keyring.size).toBe(0);
    expect(productItemsLeft()).toEqual([]);
    expect(inner.marked).toBe(false);
    expect(steps.at(-1)).toBe('unmark');
  });

  it('a start without a wipe mark goes on and touches nothing; a mini window waits until the main window finished the wipe', async () => {
    const { inner, keyring, deps } = await setup();
    expect(await settleCutWipe(deps, false)).toBe(true);
    expect(await settleCutWipe(deps, true)).toBe(true);
    expect(steps).toEqual([]);
    expect(await inner.get('todos')).toEqual([{ id: 'i1' }]);

    await inner.markWipe();
    let looks = 0;
    const reload = vi.fn();
    const goOn = await settleCutWipe(
      {
        ...deps,
        reload,
        wait: async () => {
          looks += 1;
          if (looks === 3) await inner.unmarkWipe();
        },
      },
      true,
    );
    expect(goOn).toBe(false);
    expect(looks).toBe(3);
    expect(reload).toHaveBeenCalledTimes(1);
    // The mini window only waits: the wipe is the main window's.
    expect(await inner.get('todos')).toEqual([{ id: 'i1' }]);
    expect(keyring.size).toBe(2);
  });

  it('a save queued during the wipe never lands and raises no notice, nor does a product item', async () => {
    const { inner, repo, deps } = await setup();
    const writer = serialWriter(() => repo.set('todos', [{ id: 'i2' }]), '日程和待办');
    let saved = false;
    deps.clearTokens = async () => {
      // in the same tick as the wipe: a to-do added, a usage event queued
      void writer.run().then(() => (saved = true));
      localStorage.setItem('nolt_track_queue', '[{"name":"x"}]');
      steps.push('tokens');
    };
    await wipeAllData(deps);
    await settle();
    expect(await inner.get('todos')).toBeNull();
    expect(saved).toBe(false);
    expect(localStorage.getItem('nolt_track_queue')).toBeNull();
    expect(useToasts.getState().toasts).toEqual([]);
  });

  it('a save the mini window had begun lands before the clear, so it cannot bring records back', async () => {
    const { inner, deps } = await setup();
    // The mini window's own connection to the same database, with a save on its way when the
    // wipe starts, and another one it queues once the wipe has begun.
    const letItLand = inner.holdSets();
    const miniRepo = new GuardedRepo(inner);
    const miniWriter = serialWriter(() => miniRepo.set('events', [{ id: 'e-from-mini' }]), '偏好');
    void miniWriter.run();
    await settle();
    let answered = false;
    deps.stopMini = () =>
      new Promise<void>((resolve) => {
        void followWipe('start', (stage) => {
          answered = stage === 'stopped';
          resolve();
        });
      });
    const wipe = wipeAllData(deps);
    await settle();
    void miniWriter.run();
    expect(answered).toBe(false);
    expect(steps).toEqual([]);
    letItLand();
    await wipe;
    expect(answered).toBe(true);
    expect(await inner.keys()).toEqual([]);
  });

  it('a blob store that cannot be cleared does not stop the wipe: no row names the files left, and both windows reload', async () => {
    const { inner, blobs, deps } = await setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    blobs.clear = async () => {
      steps.push('blobs');
      throw new Error('磁盘只读');
    };
    await wipeAllData(deps);
    expect(steps).toEqual(['mini', 'mark', 'tokens', 'repo', 'blobs', 'unmark', 'hotkey', 'reload']);
    expect(await inner.keys()).toEqual([]);
    expect(await blobs.list()).toEqual(['a1']);
    expect(productItemsLeft()).toEqual([]);
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  it('a repository that cannot be cleared stops there, lifts the mark, keeps the documents, and makes the writes held meanwhile', async () => {
    const { inner, repo, blobs, deps } = await setup();
    const failure = new Error('磁盘只读');
    const writer = serialWriter(() => repo.set('todos', [{ id: 'held' }]), '日程和待办');
    let held: Promise<void> | null = null;
    inner.clear = async () => {
      steps.push('repo');
      // Made while the wipe runs: they wait, and are made once it is lifted.
      held = writer.run();
      localStorage.setItem('nolt:pane', 'held');
      localStorage.setItem('nolt:gone', 'x');
      localStorage.removeItem('nolt:gone');
      throw failure;
    };
    await expect(wipeAllData(deps)).rejects.toBe(failure);
    expect(steps).toEqual(['mini', 'mark', 'tokens', 'repo', 'unmark']);
    expect(stages).toEqual(['lifted']);
    expect(inner.marked).toBe(false);
    expect(deps.reload).not.toHaveBeenCalled();
    expect(await blobs.list()).toEqual(['a1']);
    expect(localStorage.getItem('nolt_telemetry_off')).toBe('x');
    await held;
    expect(await inner.get('todos')).toEqual([{ id: 'held' }]);
    expect(localStorage.getItem('nolt:pane')).toBe('held');
    expect(localStorage.getItem('nolt:gone')).toBeNull();
    await repo.set('todos', [{ id: 'after' }]);
    expect(await inner.get('todos')).toEqual([{ id: 'after' }]);
    localStorage.setItem('nolt:pane', 'todo');
    expect(localStorage.getItem('nolt:pane')).toBe('todo');
  });

  it('a mark that cannot be written stops the wipe before anything is deleted', async () => {
    const { inner, keyring, deps } = await setup();
    const failure = new Error('磁盘只读');
    inner.markWipe = async () => {
      throw failure;
    };
    await expect(wipeAllData(deps)).rejects.toBe(failure);
    expect(stages).toEqual(['lifted']);
    expect(keyring.size).toBe(2);
    expect(await inner.get('todos')).toEqual([{ id: 'i1' }]);
  });

  // A keyring that keeps the tokens leaves the logout mark (and only it) behind, so the next
  // start stays logged out. Both windows reload.
  it.each([
    ['deletes the tokens', true, []],
    ['keeps the tokens', false, ['nolt_logout_pending']],
  ])('a keyring that %s: the other product items go either way', async (_, deletes, left) => {
    const { inner, deps } = await setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    deps.clearTokens = async () => {
      if (!deletes) throw new Error('the keyring kept nolt_token: locked');
    };
    await wipeAllData(deps);
    expect(stages).toEqual(['reload']);
    expect(deps.reload).toHaveBeenCalledTimes(1);
    expect(await inner.keys()).toEqual([]);
    expect(productItemsLeft()).toEqual(left);
    if (!deletes) expect(localStorage.getItem('nolt_logout_pending')).toBe('1');
    expect(warn).toHaveBeenCalledTimes(deletes ? 0 : 1);
    warn.mockRestore();
  });

  it('a hotkey the host will not take back does not stop the wipe', async () => {
    const { inner, deps } = await setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    deps.resetHotkey = async () => {
      steps.push('hotkey');
      throw new Error('alt+space is taken');
    };
    await wipeAllData(deps);
    expect(steps).toEqual(['mini', 'mark', 'tokens', 'repo', 'blobs', 'unmark', 'hotkey', 'reload']);
    expect(await inner.keys()).toEqual([]);
    expect(localStorage.getItem('nolt_token')).toBeNull();
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });
});

describe('followWipe in the mini window', () => {
  it('refuses product items from the start and answers once its writes landed, reloads on the event, goes on when lifted', async () => {
    localStorage.clear();
    const reload = vi.fn();
    const answers: WipeStage[] = [];
    await followWipe('start', (stage) => answers.push(stage), reload);
    expect(answers).toEqual(['stopped']);
    localStorage.setItem('nolt:miniDraft', 'x');
    expect(localStorage.getItem('nolt:miniDraft')).toBeNull();
    await followWipe('lifted', (stage) => answers.push(stage), reload);
    localStorage.setItem('nolt:miniDraft', 'x');
    expect(localStorage.getItem('nolt:miniDraft')).toBe('x');
    await followWipe('reload', (stage) => answers.push(stage), reload);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(answers).toEqual(['stopped']);
  });
});

describe('the guarded repository', () => {
  it('lends the export the inner repository’s document writer and member reader, and has none when it has none', async () => {
    const inner = Object.assign(new MemoryRepo(), {
      saveDocument: vi.fn(async () => ({ path: '/d/x.json', bytes: 2 })),
      listMembers: vi.fn(async () => null),
    });
    const guarded = new GuardedRepo(inner);
    expect(await guarded.saveDocument?.('x.json', ['{}'])).toEqual({ path: '/d/x.json', bytes: 2 });
    expect(inner.saveDocument).toHaveBeenCalledWith('x.json', ['{}']);
    expect(await guarded.listMembers?.('sessions', 'trimmed')).toBeNull();
    expect(inner.listMembers).toHaveBeenCalledWith('sessions', 'trimmed');
    const plain = new GuardedRepo(new MemoryRepo());
    expect(plain.saveDocument).toBeUndefined();
    expect(plain.listMembers).toBeUndefined();
  });
});
