import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useFocus } from '../focus/useFocus';
import { setRepoForTests } from '../storage/openRepo';
import { MemoryRepo } from '../storage/testing';
import { resetToastsForTests } from '../undo/toasts';
import { wireFocus } from './focusWiring';

const T0 = new Date(2026, 2, 4, 10, 0).getTime();

function fakeBridge(hostTakes: boolean) {
  const quit: Array<() => void> = [];
  return {
    quit,
    scheduleFocusToast: vi.fn(async () => hostTakes),
    cancelFocusToast: vi.fn(async () => undefined),
    notifyReminder: vi.fn(async () => undefined),
    onQuitRequested: vi.fn((cb: () => void) => {
      quit.push(cb);
      return () => quit.splice(quit.indexOf(cb), 1);
    }),
  };
}

let unwire: (() => void) | null = null;

beforeEach(async () => {
  vi.useFakeTimers({ now: T0, toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
  setRepoForTests(new MemoryRepo());
  resetToastsForTests();
  await useFocus.getState().hydrate();
});

afterEach(() => {
  unwire?.();
  unwire = null;
  useFocus.setState({ active: null, breakAt: null });
  setRepoForTests(null);
  vi.useRealTimers();
});

describe('the focus wiring', () => {
  it.each([
    [true, 0],
    [false, 1],
  ])('a done pomodoro with the host taking the notification %s sends %i notifications of its own', async (hostTakes, own) => {
    const bridge = fakeBridge(hostTakes);
    unwire = wireFocus(bridge);
    useFocus.getState().start({ mode: 'pomodoro', plannedMin: 1 });
    expect(bridge.scheduleFocusToast).toHaveBeenCalledWith({ at: T0 + 60_000, title: '这一段跑完了', body: '要不要歇一会儿' });
    await vi.advanceTimersByTimeAsync(61_000);
    expect(useFocus.getState().records[0].endedBy).toBe('done');
    // The host's notification of a done pomodoro is left standing.
    expect(bridge.cancelFocusToast).not.toHaveBeenCalled();
    expect(bridge.notifyReminder).toHaveBeenCalledTimes(own);
    if (own) {
      const id = useFocus.getState().records[0].id;
      expect(bridge.notifyReminder).toHaveBeenCalledWith({ id: `focus:${id}`, kind: 'focus', title: '这一段跑完了', body: '要不要歇一会儿', intrusive: false });
    }
  });

  it('a late answer to an earlier request is not taken for the running pomodoro', async () => {
    const bridge = fakeBridge(true);
    let answer!: (ok: boolean) => void;
    bridge.scheduleFocusToast.mockImplementationOnce(() => new Promise<boolean>((r) => (answer = r)));
    unwire = wireFocus(bridge);
    useFocus.getState().start({ mode: 'pomodoro', plannedMin: 1 });
    bridge.scheduleFocusToast.mockResolvedValue(false);
    useFocus.getState().pause();
    useFocus.getState().resume();
    await vi.advanceTimersByTimeAsync(1000);
    // The first request's late answer must not stand for the resumed one, which the host refused.
    answer(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.notifyReminder).toHaveBeenCalledTimes(1);
  });

  it('the tray quit stops a running session, and unwiring stops the ticker and the hooks', async () => {
    const bridge = fakeBridge(true);
    unwire = wireFocus(bridge);
    useFocus.getState().start({ mode: 'stopwatch' });
    await vi.advanceTimersByTimeAsync(90_000);
    bridge.quit[0]();
    expect(useFocus.getState().records[0]).toMatchObject({ endedBy: 'stopped', endAt: new Date(T0 + 90_000).toISOString() });
    unwire();
    unwire = null;
    expect(bridge.quit).toEqual([]);
    useFocus.getState().start({ mode: 'pomodoro', plannedMin: 1 });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(useFocus.getState().active).not.toBeNull();
    expect(bridge.scheduleFocusToast).not.toHaveBeenCalled();
  });
});
