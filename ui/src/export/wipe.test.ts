import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryBlobStore } from '../attachments/blobStore';
import { serialWriter } from '../storage/serialWriter';
import { MemoryRepo } from '../storage/testing';
import { GuardedRepo, allowWrites } from '../storage/wipeGuard';
import { resetWriteFailuresForTests } from '../storage/writeFailure';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { followWipe, wipeAllData, type WipeDeps, type WipeStage } from './wipe';

let steps: string[];
let stages: WipeStage[];

async function setup() {
  const inner = new MemoryRepo();
  await inner.set('todos', [{ id: 'i1' }]);
  await inner.set('attachments', [{ id: 'a1' }]);
  const repo = new GuardedRepo(inner);
  const blobs = new MemoryBlobStore();
  await blobs.write('a1', new Uint8Array([1]));
  localStorage.clear();
  for (const name of ['nolt_token', 'nolt:pane', 'nolt_telemetry_off', 'nolt_track_queue', 'other-app', 'nolt']) localStorage.setItem(name, 'x');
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
  const deps: WipeDeps = {
    repo: async () => repo,
    blobs: () => blobs,
    clearTokens: vi.fn(async () => {
      steps.push('tokens');
    }),
    storage: () => localStorage,
    resetHotkey: vi.fn(async () => {
      steps.push('hotkey');
    }),
    announce: (stage) => {
      stages.push(stage);
    },
    reload: vi.fn(() => {
      steps.push('reload');
    }),
  };
  return { inner, repo, blobs, deps };
}

beforeEach(() => {
  steps = [];
  stages = [];
  resetToastsForTests();
  resetWriteFailuresForTests();
});
afterEach(() => allowWrites());

describe('wipeAllData', () => {
  it('clears attachments, documents, the hotkey, tokens and product items in order, then reloads both windows', async () => {
    const { inner, blobs, deps } = await setup();
    await wipeAllData(deps);
    expect(steps).toEqual(['blobs', 'repo', 'hotkey', 'tokens', 'reload']);
    expect(stages).toEqual(['start', 'reload']);
    expect(await inner.keys()).toEqual([]);
    expect(await blobs.list()).toEqual([]);
    const left = Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)).sort();
    expect(left).toEqual(['nolt', 'other-app']);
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
    await new Promise((r) => setTimeout(r, 0));
    expect(await inner.get('todos')).toBeNull();
    expect(saved).toBe(false);
    expect(localStorage.getItem('nolt_track_queue')).toBeNull();
    expect(useToasts.getState().toasts).toEqual([]);
  });

  it.each([
    ['the blob store', 'blobs', ['blobs']],
    ['the repository', 'repo', ['blobs', 'repo']],
  ])('a failure of %s stops there, keeps the documents, and makes the writes held meanwhile', async (_, failing, ran) => {
    const { inner, repo, blobs, deps } = await setup();
    const failure = new Error('磁盘只读');
    const writer = serialWriter(() => repo.set('todos', [{ id: 'held' }]), '日程和待办');
    let held: Promise<void> | null = null;
    // Made while the wipe runs: they wait, and are made once it is lifted.
    const during = () => {
      held = writer.run();
      localStorage.setItem('nolt:pane', 'held');
      localStorage.setItem('nolt:gone', 'x');
      localStorage.removeItem('nolt:gone');
    };
    if (failing === 'blobs') {
      blobs.clear = async () => {
        steps.push('blobs');
        during();
        throw failure;
      };
    } else {
      inner.clear = async () => {
        steps.push('repo');
        during();
        throw failure;
      };
    }
    await expect(wipeAllData(deps)).rejects.toBe(failure);
    expect(steps).toEqual(ran);
    expect(stages).toEqual(['start', 'lifted']);
    expect(deps.reload).not.toHaveBeenCalled();
    expect(localStorage.getItem('nolt_token')).toBe('x');
    await held;
    expect(await inner.get('todos')).toEqual([{ id: 'held' }]);
    expect(localStorage.getItem('nolt:pane')).toBe('held');
    expect(localStorage.getItem('nolt:gone')).toBeNull();
    await repo.set('todos', [{ id: 'after' }]);
    expect(await inner.get('todos')).toEqual([{ id: 'after' }]);
    localStorage.setItem('nolt:pane', 'todo');
    expect(localStorage.getItem('nolt:pane')).toBe('todo');
  });

  // The logout mark goes in before the keyring is asked; a keyring that keeps the tokens leaves
  // the mark (and only it) behind, so the next start stays logged out. Both windows reload.
  it.each([
    ['deletes the tokens', true, ['nolt', 'other-app']],
    ['keeps the tokens', false, ['nolt', 'nolt_logout_pending', 'other-app']],
  ])('a keyring that %s: the other product items go either way', async (_, deletes, left) => {
    const { inner, deps } = await setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    let markWhenAsked: string | null = null;
    deps.clearTokens = async () => {
      markWhenAsked = localStorage.getItem('nolt_logout_pending');
      if (!deletes) throw new Error('the keyring kept nolt_token: locked');
    };
    await wipeAllData(deps);
    expect(markWhenAsked).toBe('1');
    expect(stages).toEqual(['start', 'reload']);
    expect(deps.reload).toHaveBeenCalledTimes(1);
    expect(await inner.keys()).toEqual([]);
    expect(Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)).sort()).toEqual(left);
    if (!deletes) expect(localStorage.getItem('nolt_logout_pending')).toBe('1');
    expect(warn).toHaveBeenCalledTimes(deletes ? 0 : 1);
  });

  it('a hotkey the host will not take back does not stop the wipe', async () => {
    const { inner, deps } = await setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    deps.resetHotkey = async () => {
      steps.push('hotkey');
      throw new Error('alt+space is taken');
    };
    await wipeAllData(deps);
    expect(steps).toEqual(['blobs', 'repo', 'hotkey', 'tokens', 'reload']);
    expect(await inner.keys()).toEqual([]);
    expect(localStorage.getItem('nolt_token')).toBeNull();
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });
});

describe('followWipe in the mini window', () => {
  it('refuses product items from the start, reloads on the event, goes on when lifted', () => {
    localStorage.clear();
    const reload = vi.fn();
    followWipe('start', reload);
    localStorage.setItem('nolt:miniDraft', 'x');
    expect(localStorage.getItem('nolt:miniDraft')).toBeNull();
    followWipe('lifted', reload);
    localStorage.setItem('nolt:miniDraft', 'x');
    expect(localStorage.getItem('nolt:miniDraft')).toBe('x');
    followWipe('reload', reload);
    expect(reload).toHaveBeenCalledTimes(1);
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
