// The update on offer in this page's life: set once by the start-up check, put off by the user
// until the next start. Nothing here is stored.
import { create } from 'zustand';
import type { UpdateCheck, UpdateOffer } from '../platform/types';
import { pushToast } from '../undo/toasts';
import { settleBothWindows } from './settleWindows';

export const UPDATE_FAILED_TEXT = '更新包校验或下载失败,已中止安装 —— 当前版本不受影响,稍后重试';
/** The new version is in place but the app is still the old one: the next start runs the new. */
export const RESTART_FAILED_TEXT = '新版本已经装好,只是没能自动重启 —— 退出 Nolt 再打开,就是新版本了';
export const CHECK_FAILED_TEXT = '这次没查成:连不上更新服务器,或它的回答读不懂 —— 稍后再试';

/** Installed, but some changes are not stored yet: restarting now would lose them. */
export function restartHeldText(unsaved: readonly string[]): string {
  const what = unsaved.length > 0 ? `「${unsaved.join('」「')}」的改动` : '有些改动';
  return `新版本已经装好,可${what}还没存上,所以先不重启 —— 存上之后退出 Nolt 再打开,就是新版本了`;
}

interface UpdateOfferState {
  version: string | null;
  apply: (() => Promise<void>) | null;
  dismissed: boolean;
  offer(version: string, apply: () => Promise<void>): void;
  dismiss(): void;
}

export const useUpdateOffer = create<UpdateOfferState>()((set) => ({
  version: null,
  apply: null,
  dismissed: false,
  offer: (version, apply) => set({ version, apply, dismissed: false }),
  dismiss: () => set({ dismissed: true }),
}));

class UnsavedChanges extends Error {
  constructor(readonly stores: string[]) {
    super('改动还没存上');
  }
}

/**
 * Installs, then restarts only once every write of both windows has finished: a write that failed
 * holds the restart back (its notice is showing), so nothing unsaved is dropped. A failure tells
 * the user once what happened, by the step it stopped at, and leaves the banner for another try.
 */
export function wrapApply(
  apply: UpdateOffer['apply'],
  settle: () => Promise<string[]> = settleBothWindows,
): () => Promise<void> {
  return async () => {
    let installed = false;
    try {
      await apply(async () => {
        installed = true;
        const unsaved = await settle();
        if (unsaved.length > 0) throw new UnsavedChanges(unsaved);
      });
    } catch (error) {
      const text = !installed
        ? UPDATE_FAILED_TEXT
        : error instanceof UnsavedChanges
          ? restartHeldText(error.stores)
          : RESTART_FAILED_TEXT;
      pushToast({ text, icon: 'bell', ttl: 15000 });
    }
  };
}

/** Feeds the store from the start-up check; any answer but an offer ends it silently. */
export async function offerUpdate(check: () => Promise<UpdateCheck>): Promise<void> {
  let answer: UpdateCheck;
  try {
    answer = await check();
  } catch {
    return;
  }
  if (typeof answer === 'string') return;
  useUpdateOffer.getState().offer(answer.version, wrapApply(answer.apply));
}
