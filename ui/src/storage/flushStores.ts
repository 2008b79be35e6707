// Before a data export every store saves its current state now, so the export reads what is on
// disk; the stores that could not be saved are named in the export's report.
import { flushToolFailures } from './toolFailures';

export type StoreKey = 'app' | 'attachments' | 'chat' | 'focus' | 'goals' | 'memory' | 'schedule' | 'toolFailures';

export const STORE_NAMES: ReadonlyArray<readonly [StoreKey, string]> = [
  ['app', '偏好设置'],
  ['attachments', '附件'],
  ['chat', '对话'],
  ['focus', '专注记录'],
  ['goals', '目标与习惯'],
  ['memory', '记忆'],
  ['schedule', '日程和待办'],
  ['toolFailures', '出错记录'],
];

type Flush = () => Promise<unknown>;

// Each store hands in its own flush when its module loads, so this module never has to load
// every store; a store that this page never loaded has nothing unsaved.
const registered = new Map<StoreKey, Flush>([['toolFailures', flushToolFailures]]);

export function registerStoreFlush(key: StoreKey, flush: Flush): void {
  registered.set(key, flush);
}

export const STORE_FLUSHES: ReadonlyArray<readonly [StoreKey, Flush]> = STORE_NAMES.map(
  ([key]) => [key, () => (registered.get(key) ?? (() => Promise.resolve()))()] as const,
);

export async function flushStores(): Promise<string[]> {
  const outcomes = await Promise.allSettled(STORE_FLUSHES.map(([, flush]) => Promise.resolve().then(flush)));
  const failed: string[] = [];
  outcomes.forEach((outcome, i) => {
    if (outcome.status === 'fulfilled') return;
    const [key, name] = STORE_NAMES[i];
    console.error('[export] 落盘没成功,这一项导出的可能不是最新的:', key, outcome.reason);
    failed.push(name);
  });
  return failed;
}
