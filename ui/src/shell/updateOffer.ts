// The update on offer in this page's life: set once by the start-up check, put off by the user
// until the next start. Nothing here is stored.
import { create } from 'zustand';
import type { UpdateCheck } from '../platform/types';
import { pushToast } from '../undo/toasts';

export const UPDATE_FAILED_TEXT = '更新包校验或下载失败,已中止安装 —— 当前版本不受影响,稍后重试';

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

/** A failed apply tells the user once and leaves the running version and the banner as they are. */
export function wrapApply(apply: () => Promise<void>): () => Promise<void> {
  return async () => {
    try {
      await apply();
    } catch {
      pushToast({ text: UPDATE_FAILED_TEXT, icon: 'bell', ttl: 15000 });
    }
  };
}

/** Feeds the store from the start-up check; "latest" and "unavailable" end it silently. */
export async function offerUpdate(check: () => Promise<UpdateCheck>): Promise<void> {
  let answer: UpdateCheck;
  try {
    answer = await check();
  } catch {
    return;
  }
  if (answer === 'latest' || answer === 'unavailable') return;
  useUpdateOffer.getState().offer(answer.version, wrapApply(answer.apply));
}
