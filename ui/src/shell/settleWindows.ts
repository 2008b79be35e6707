// Before the app restarts into a new version, the writes of both windows must have landed: the
// main window settles its own and asks the mini window to settle its own. A mini window that
// does not answer may still be writing, so it counts as not saved and the restart is held back.
import { getInternals, type NoltInternals } from '../platform/internals';
import { askOtherWindow, subscribe } from '../platform/events';
import { makeRequestId } from '../platform/handoff';
import { settleWrites } from '../storage/settleWrites';

export const SETTLE_EVENT = 'nolt://settle-writes';
export const SETTLED_EVENT = 'nolt://writes-settled';
/** How long the main window waits for the mini window's answer. */
export const MINI_SETTLE_WAIT_MS = 10_000;
/** Named in the held-back notice when the mini window did not answer. */
export const MINI_WINDOW_NAME = '迷你条';

interface SettledReply {
  reqId?: unknown;
  unsaved?: unknown;
}

/** The mini window's unsaved stores once its writes have settled; empty outside the shell. */
export async function settleMiniWrites(
  internals: NoltInternals | undefined = getInternals(),
  waitMs: number = MINI_SETTLE_WAIT_MS,
): Promise<string[]> {
  if (!internals) return [];
  const reqId = makeRequestId();
  return askOtherWindow<SettledReply, string[]>(internals, {
    event: SETTLE_EVENT,
    payload: { reqId },
    reply: SETTLED_EVENT,
    pick: ({ payload, source }) =>
      source !== 'mini' || payload?.reqId !== reqId ? undefined : Array.isArray(payload.unsaved) ? payload.unsaved.map(String) : [],
    waitMs,
    fallback: [MINI_WINDOW_NAME],
  });
}

/** The mini window's side: settles its writes when the main window asks, and says what is unsaved. */
export function answerSettleRequests(internals: NoltInternals | undefined = getInternals(), settle = settleWrites): () => void {
  if (!internals) return () => undefined;
  return subscribe<SettledReply>(internals, SETTLE_EVENT, ({ payload, source }) => {
    if (source !== 'main' || typeof payload?.reqId !== 'string') return;
    const reqId = payload.reqId;
    void settle().then(
      (unsaved) => internals.emit(SETTLED_EVENT, { reqId, unsaved }),
      () => internals.emit(SETTLED_EVENT, { reqId, unsaved: [MINI_WINDOW_NAME] }),
    );
  });
}

/** The unsaved stores of both windows, each named once; empty when everything is stored. */
export async function settleBothWindows(): Promise<string[]> {
  const [main, mini] = await Promise.all([settleWrites(), settleMiniWrites()]);
  return [...new Set([...main, ...mini])];
}
