import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHost } from '../platform/testing';
import { serialWriter } from '../storage/serialWriter';
import { settleWrites } from '../storage/settleWrites';
import { resetWriteFailuresForTests } from '../storage/writeFailure';
import { deferred } from '../testing/deferred';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { answerSettleRequests, MINI_SETTLE_WAIT_MS, MINI_WINDOW_NAME, settleMiniWrites } from './settleWindows';
import { restartHeldText, wrapApply } from './updateOffer';

let host: FakeHost;
let restarted: boolean;

// The update's apply as the bridge runs it: install, the hook before the restart, restart.
const apply = async (beforeRestart?: () => Promise<void>) => {
  await beforeRestart?.();
  restarted = true;
};
const restartFromMain = () => wrapApply(apply, () => settleMiniWrites(host.window('main')))();

beforeEach(() => {
  host = new FakeHost();
  restarted = false;
  resetToastsForTests();
  resetWriteFailuresForTests();
});
afterEach(() => vi.useRealTimers());

describe('the restart after an update and the mini window', () => {
  it('waits until a save the mini window has under way is written', async () => {
    answerSettleRequests(host.window('mini'), settleWrites);
    const disk = deferred();
    const miniWriter = serialWriter(() => disk.promise, '偏好');
    void miniWriter.run();
    const applying = restartFromMain();
    await new Promise((r) => setTimeout(r, 0));
    expect(restarted).toBe(false);
    disk.resolve();
    await applying;
    expect(restarted).toBe(true);
    expect(useToasts.getState().toasts).toEqual([]);
  });

  it('holds the restart back with the notice when a write of the mini window failed', async () => {
    answerSettleRequests(host.window('mini'), settleWrites);
    const miniWriter = serialWriter(async () => {
      throw new Error('磁盘满了');
    }, '偏好');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    void miniWriter.run().catch(() => undefined);
    await restartFromMain();
    expect(restarted).toBe(false);
    expect(useToasts.getState().toasts.map((t) => t.text)).toContain(restartHeldText(['偏好']));
  });

  it('holds the restart back when the mini window does not answer, since it may still be writing', async () => {
    vi.useFakeTimers();
    const applying = restartFromMain();
    await vi.advanceTimersByTimeAsync(MINI_SETTLE_WAIT_MS);
    await applying;
    expect(restarted).toBe(false);
    expect(useToasts.getState().toasts.map((t) => t.text)).toEqual([restartHeldText([MINI_WINDOW_NAME])]);
  });
});
