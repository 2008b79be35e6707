// Erasing everything on this computer: the login tokens, every stored document, the attachment
// files and the product's local-storage items, then both windows load again, empty. The database
// carries a mark while a wipe is under way, so a wipe that the app's end cut short is finished at
// the next start before anything is read: the user finds everything or nothing, never half.
import { ACCESS_KEY, LOGOUT_PENDING_KEY, REFRESH_KEY, hostSecretStore } from '../account/tokenVault';
import { openBlobStore, type AttachmentBlobStore } from '../attachments/blobStore';
import { capabilities, platform } from '../platform';
import { isMiniWindow } from '../platform/env';
import { askOtherWindow, subscribe } from '../platform/events';
import { getInternals } from '../platform/internals';
import { DEFAULT_HOTKEY } from '../prefs/record';
import type { KvRepo } from '../storage/kvRepo';
import { openRepo } from '../storage/openRepo';
import { allowWrites, isProductItem, refuseWrites, setItemDuringWipe, unguarded, writesUnderWay } from '../storage/wipeGuard';

/**
 * How the two windows go through a wipe. The main window says 'start', 'reload' or 'lifted'; the
 * mini window answers 'start' with 'stopped' once it refuses writes and its own have landed.
 */
export const WIPE_EVENT = 'nolt://wipe';
export type WipeStage = 'start' | 'stopped' | 'reload' | 'lifted';

/** How long the wipe waits for the mini window's answer; a mini page that never loaded gives none. */
export const MINI_STOP_WAIT_MS = 3000;
/** How often a mini window that found a wipe under way looks whether the main window finished it. */
export const CUT_WIPE_POLL_MS = 250;
// The log can be folded only while no other connection is reading; a short read of the mini
// window makes the fold wait a moment and try again.
const LOG_FOLD_TRIES = 20;
const LOG_FOLD_RETRY_MS = 100;

/** The steps after which the test build can hold a wipe, so a test can end the app right there. */
export type WipeStep = 'mark' | 'keyring' | 'database' | 'files';

declare global {
  interface Window {
    /** Test build only: the step after which the next wipe holds. */
    __noltWipeHoldAt?: WipeStep;
    /** Test build only: the step the wipe is held after. */
    __noltWipeHeldAt?: WipeStep;
  }
}

/** Removes every local-storage item of the product but those in `keep`; other items stay. */
export function removeProductItems(storage: Storage, keep: readonly string[] = []): void {
  const names: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const name = storage.key(i);
    if (name !== null && isProductItem(name) && !keep.includes(name)) names.push(name);
  }
  for (const name of names) storage.removeItem(name);
}

export interface WipeDeps {
  repo: () => Promise<KvRepo>;
  blobs: () => AttachmentBlobStore;
  /** Empties the login tokens kept outside the repository (the keyring), whether or not this build logs in. */
  clearTokens: () => Promise<void>;
  storage: () => Storage | null;
  /** Gives the host back the hotkey it registered at start, as the wiped preference means it. */
  resetHotkey: () => Promise<void>;
  announce: (stage: WipeStage) => void;
  /** Says 'start' to the mini window; resolves once it has stopped writing, or did not answer in time. */
  stopMini: () => Promise<void>;
  /** Resolves at once, except in the test build when a test asked to hold after `step`. */
  pause: (step: WipeStep) => Promise<void>;
  reload: () => void;
  /** Waits between two looks at a wipe under way, and before folding the log again. */
  wait: (ms: number) => Promise<void>;
}

/** Asks the keyring to delete both tokens; fails when it kept either. */
async function clearKeyringTokens(): Promise<void> {
  const internals = getInternals();
  if (!internals) return;
  const store = hostSecretStore((name, args) => internals.invoke(name, args));
  const outcomes = await Promise.allSettled([store.remove(ACCESS_KEY), store.remove(REFRESH_KEY)]);
  const refused = outcomes.find((o) => o.status === 'rejected');
  if (refused) throw refused.reason;
}

// A recorded hotkey stays grabbed in the host across the reload, while the emptied preference
// means the default again; so the host returns to what its start-up registered.
async function resetHotkeyToStart(): Promise<void> {
  if (!capabilities.hotkey) return;
  const atStart = await platform.getActiveHotkey().catch(() => '');
  await platform.applyHotkey(atStart || DEFAULT_HOTKEY);
}

async function stopMiniWindow(): Promise<void> {
  const internals = getInternals();
  if (!internals) return;
  // No answer in time (a mini page that never loaded), or none could be asked: nothing to wait for.
  await askOtherWindow<{ stage?: unknown }, true>(internals, {
    event: WIPE_EVENT,
    payload: { stage: 'start' },
    reply: WIPE_EVENT,
    pick: (event) => (event.source === 'mini' && event.payload?.stage === 'stopped' ? true : undefined),
    waitMs: MINI_STOP_WAIT_MS,
    fallback: true,
  });
}

const TEST_HOOKS = import.meta.env.VITE_NOLT_TEST_HOOKS === '1';

function holdForTests(step: WipeStep): Promise<void> {
  if (!TEST_HOOKS || window.__noltWipeHoldAt !== step) return Promise.resolve();
  window.__noltWipeHeldAt = step;
  return new Promise<void>(() => undefined);
}

const DEFAULT_DEPS: WipeDeps = {
  repo: openRepo,
  blobs: openBlobStore,
  clearTokens: clearKeyringTokens,
  storage: () => {
    try {
      return window.localStorage;
    } catch {
      return null;
    }
  },
  resetHotkey: resetHotkeyToStart,
  announce: (stage) => void getInternals()?.emit(WIPE_EVENT, { stage }).catch(() => undefined),
  stopMini: stopMiniWindow,
  pause: holdForTests,
  reload: () => window.location.reload(),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

/** Folds the write-ahead log into the file and empties it, so no deleted text lingers there. */
async function foldLog(kv: KvRepo, wait: WipeDeps['wait']): Promise<void> {
  for (let tries = 1; ; tries++) {
    try {
      await kv.compact?.();
      return;
    } catch (error) {
      if (tries >= LOG_FOLD_TRIES) throw error;
      await wait(LOG_FOLD_RETRY_MS);
    }
  }
}

/**
 * Everything after the mark, in an order that leaves nothing half at any moment the app may end:
 * the tokens first (never a login without its data), then the documents in one transaction
 * (never an attachment row without its file), then the files, the product's local-storage items
 * and the log; the mark goes last. Fails only when the documents could not be deleted.
 */
async function finishWipe(kv: KvRepo, deps: WipeDeps): Promise<void> {
  const storage = deps.storage();
  const tokensGone = await deps.clearTokens().then(
    () => true,
    (error: unknown) => {
      console.warn('[wipe] 钥匙串没删掉登录凭据,下次启动再删', error);
      return false;
    },
  );
  // A keyring that keeps the tokens leaves the logout mark behind (alone of the product's
  // items): the next start stays logged out and deletes them again.
  if (!tokensGone && storage) setItemDuringWipe(storage, LOGOUT_PENDING_KEY, '1');
  await deps.pause('keyring');
  await kv.clear();
  await deps.pause('database');
  // Files no row names any more: the attachment collector removes those that stay behind.
  await deps
    .blobs()
    .clear()
    .catch((error: unknown) => console.warn('[wipe] 附件文件没删干净,整理附件时会再删', error));
  await deps.pause('files');
  if (storage) removeProductItems(storage, tokensGone ? [] : [LOGOUT_PENDING_KEY]);
  await foldLog(kv, deps.wait).catch((error: unknown) => console.warn('[wipe] 数据库日志没能清空', error));
  await kv.unmarkWipe?.().catch((error: unknown) => console.warn('[wipe] 清除标记没能去掉,下次启动会再清一遍', error));
}

/**
 * The mini window stops writing first, then the mark goes in, then everything else. Until the
 * documents are gone a failure lifts the mark and the refusal of writes and rejects (nothing is
 * reloaded); once they are gone both windows reload even if a later step failed, so no page
 * keeps showing records that no longer exist.
 */
export async function wipeAllData(deps: WipeDeps = DEFAULT_DEPS): Promise<void> {
  refuseWrites();
  let kv: KvRepo;
  try {
    await deps.stopMini();
    kv = unguarded(await deps.repo());
    await kv.markWipe?.();
  } catch (error) {
    allowWrites();
    deps.announce('lifted');
    throw error;
  }
  await deps.pause('mark');
  try {
    await finishWipe(kv, deps);
  } catch (error) {
    await kv.unmarkWipe?.().catch(() => undefined);
    allowWrites();
    deps.announce('lifted');
    throw error;
  }
  await deps.resetHotkey().catch((error: unknown) => console.warn('[wipe] 快捷键没能恢复成默认', error));
  deps.announce('reload');
  deps.reload();
}

/**
 * Run at a window's start before any store reads. A wipe mark still standing means the app ended
 * during a wipe: the main window finishes that wipe, the mini window waits until the main window
 * has; then the page loads again, so nothing read before the wipe finished stays in memory.
 * True when the page may go on; false when it is loading again (or the unfinished wipe failed
 * once more in the main window, which keeps its mark for the next start).
 */
export async function settleCutWipe(deps: WipeDeps = DEFAULT_DEPS, mini: boolean = isMiniWindow): Promise<boolean> {
  let kv: KvRepo;
  try {
    kv = unguarded(await deps.repo());
    if (!(await kv.wipeMarked?.())) return true;
  } catch {
    // A database that cannot be read is the stores' to report.
    return true;
  }
  if (mini) {
    while (await kv.wipeMarked!().catch(() => true)) await deps.wait(CUT_WIPE_POLL_MS);
    deps.reload();
    return false;
  }
  refuseWrites();
  try {
    await finishWipe(kv, deps);
  } catch (error) {
    console.error('[wipe] 上次没做完的清除这次也没能做完,下次启动再做', error);
    allowWrites();
    return true;
  }
  deps.announce('reload');
  deps.reload();
  return false;
}

/**
 * What the mini window does at each stage of the main window's wipe. At the start it refuses
 * writes, lets the writes already on their way over its own database connection land, then
 * answers 'stopped': the wipe deletes nothing before, so no save of this window can bring a
 * record back after the clear. What it holds back meanwhile goes with the reload.
 */
export async function followWipe(
  stage: unknown,
  answer: (stage: WipeStage) => void,
  reload: () => void = () => window.location.reload(),
): Promise<void> {
  if (stage === 'start') {
    refuseWrites();
    await writesUnderWay();
    answer('stopped');
  } else if (stage === 'lifted') allowWrites();
  else if (stage === 'reload') reload();
}

/** The mini window listens for the main window's wipe (heard only from the main window). */
export function listenForWipe(): () => void {
  const internals = getInternals();
  if (!internals) return () => undefined;
  const answer = (stage: WipeStage) => void internals.emit(WIPE_EVENT, { stage }).catch(() => undefined);
  return subscribe<{ stage?: unknown }>(internals, WIPE_EVENT, (event) => {
    if (event.source === 'main') void followWipe(event.payload?.stage, answer);
  });
}
