// A failed save is logged by its store's label and raises one notice; the notice shows again
// only after every store that failed has saved successfully once.
import { pushToast } from '../undo/toasts';

export const WRITE_FAILURE_TEXT = '存不进去了 —— 刚才的改动没保存上,先看看磁盘是不是满了';

const failing = new Set<string>();
let noticeShown = false;

export function reportWriteFailure(label: string, error: unknown): void {
  console.error('[write] ' + label + ' 写盘失败', error);
  failing.add(label);
  if (noticeShown) return;
  noticeShown = true;
  pushToast({ text: WRITE_FAILURE_TEXT, icon: 'bell' });
}

export function clearWriteFailure(label: string): void {
  if (failing.size === 0) return;
  failing.delete(label);
  if (failing.size === 0) noticeShown = false;
}

export function failingStores(): string[] {
  return [...failing];
}

/** Tests only. */
export function resetWriteFailuresForTests(): void {
  failing.clear();
  noticeShown = false;
}
