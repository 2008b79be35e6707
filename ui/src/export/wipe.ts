// Erasing everything on this computer: the attachment files, every stored document, the login
// tokens and the product's local-storage items, then both windows load again, empty.
import { ACCESS_KEY, LOGOUT_PENDING_KEY, REFRESH_KEY, hostSecretStore } from '../account/tokenVault';
import { ATTACHMENTS_KEY, openBlobStore, type AttachmentBlobStore } from '../attachments/blobStore';
import { capabilities, platform } from '../platform';
import { subscribe } from '../platform/events';
import { getInternals } from '../platform/internals';
import { DEFAULT_HOTKEY } from '../prefs/record';
import type { KvRepo } from '../storage/kvRepo';
import { openRepo } from '../storage/openRepo';
import { allowWrites, isProductItem, refuseWrites, setItemDuringWipe, unguarded } from '../storage/wipeGuard';

/** Tells the mini window how the wipe goes: it refuses writes too, reloads, or goes on. */
export const WIPE_EVENT = 'nolt://wipe';
export type WipeStage = 'start' | 'reload' | 'lifted';

export async function clearAttachments(kv: KvRepo, blobs: AttachmentBlobStore): Promise<number> {
  const count = await blobs.clear();
  await kv.set(ATTACHMENTS_KEY, []);
  return count;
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
  /** Empties the login tokens kept outside the repository (the keyring). */
  clearTokens: () => Promise<void>;
  storage: () => Storage | null;
  /** Gives the host back the hotkey it registered at start, as the wiped preference means it. */
  resetHotkey: () => Promise<void>;
  announce: (stage: WipeStage) => void;
  reload: () => void;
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
  reload: () => window.location.reload(),
};

/**
 * Stops at the first failing step. Until the documents are gone a failure lifts the refusal
 * of writes and rejects (nothing is reloaded); once they are gone both windows reload even if a
 * later step fails, so no page keeps showing records that no longer exist. The logout mark is set
 * before the keyring is asked: a keyring that keeps the tokens leaves the mark behind (alone of
 * the product's items), and the next start stays logged out and deletes them again.
 */
export async function wipeAllData(deps: WipeDeps = DEFAULT_DEPS): Promise<void> {
  refuseWrites();
  deps.announce('start');
  let kv: KvRepo;
  try {
    kv = unguarded(await deps.repo());
    await clearAttachments(kv, deps.blobs());
    await kv.clear();
  } catch (error) {
    allowWrites();
    deps.announce('lifted');
    throw error;
  }
  try {
    await kv.compact?.().catch((error: unknown) => console.warn('[wipe] 数据库日志没能清空', error));
    await deps.resetHotkey().catch((error: unknown) => console.warn('[wipe] 快捷键没能恢复成默认', error));
    const storage = deps.storage();
    if (storage) setItemDuringWipe(storage, LOGOUT_PENDING_KEY, '1');
    const tokensGone = await deps.clearTokens().then(
      () => true,
      (error: unknown) => {
        console.warn('[wipe] 钥匙串没删掉登录凭据,下次启动再删', error);
        return false;
      },
    );
    if (storage) removeProductItems(storage, tokensGone ? [] : [LOGOUT_PENDING_KEY]);
  } finally {
    deps.announce('reload');
    deps.reload();
  }
}

/** What the mini window does at each stage of the main window's wipe. */
export function followWipe(stage: unknown, reload: () => void = () => window.location.reload()): void {
  if (stage === 'start') refuseWrites();
  else if (stage === 'lifted') allowWrites();
  else if (stage === 'reload') reload();
}

/** The mini window listens for the main window's wipe (heard only from the main window). */
export function listenForWipe(): () => void {
  const internals = getInternals();
  if (!internals) return () => undefined;
  return subscribe<{ stage?: unknown }>(internals, WIPE_EVENT, (event) => {
    if (event.source === 'main') followWipe(event.payload?.stage);
  });
}
