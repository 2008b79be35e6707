import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserMockBridge as mock, SAY_KEY } from './browserMockBridge';

beforeEach(() => {
  vi.useFakeTimers();
  sessionStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('browser mock', () => {
  it('is "mock", has every capability off and no focus-loss member', () => {
    expect(mock.kind).toBe('mock');
    expect(Object.values(mock.capabilities).every((flag) => flag === false)).toBe(true);
    expect(Object.keys(mock.capabilities).sort()).toEqual(
      ['autostart', 'hotkey', 'localAi', 'mini', 'nativeReminders', 'tray', 'updater'].sort(),
    );
    expect(mock.onFocusLost).toBeUndefined();
  });

  it('answers with its fixed values and fails only the local engine start', async () => {
    expect(await mock.getActiveHotkey()).toBe('Alt+Space');
    expect(await mock.checkUpdate()).toBe('unavailable');
    expect(await mock.processMemoryMb()).toBe(0);
    expect(await mock.scheduleFocusToast({ at: 0, title: '', body: '' })).toBe(false);
    expect(await mock.isAutostartEnabled()).toBeUndefined();
    expect(await mock.localAi.status()).toEqual({ runtime_ready: false, model_ready: false, running: false, base_url: '' });
    await expect(mock.localAi.start()).rejects.toThrow('浏览器模式没有离线引擎');
    expect(await mock.drainNativeActions()).toEqual({ actions: [] });
  });

  it('logs reminders with their intrusive flag', async () => {
    await mock.notifyReminder({ id: 'r', kind: 'event', title: '开会', body: '10:00', intrusive: true });
    await mock.notifyReminder({ id: 'r', kind: 'event', title: '喝水', body: '' });
    expect(console.log).toHaveBeenCalledWith('[mock notifyReminder]', '开会', '10:00', '(intrusive)');
    expect(console.log).toHaveBeenCalledWith('[mock notifyReminder]', '喝水', '', '(quiet)');
  });

  it('delivers a sentence left by sayInMain once, on the next turn', async () => {
    await mock.sayInMain('明天交报告');
    const said = vi.fn();
    mock.onSayFromMini(said);
    expect(said).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(said).toHaveBeenCalledWith('明天交报告');
    const again = vi.fn();
    mock.onSayFromMini(again);
    vi.advanceTimersByTime(0);
    expect(again).not.toHaveBeenCalled();
    expect(sessionStorage.getItem(SAY_KEY)).toBeNull();
  });

  it('an unsubscribe right after subscribing drops the pending sentence', () => {
    sessionStorage.setItem(SAY_KEY, '丢掉这句');
    const said = vi.fn();
    mock.onSayFromMini(said)();
    vi.advanceTimersByTime(0);
    expect(said).not.toHaveBeenCalled();
    expect(sessionStorage.getItem(SAY_KEY)).toBeNull();
  });

  it('swallows session-storage failures', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    await expect(mock.sayInMain('x')).resolves.toBeUndefined();
    const said = vi.fn();
    expect(() => mock.onSayFromMini(said)).not.toThrow();
  });

  it('showMain on the main page does not reload', async () => {
    const before = window.location.href;
    await mock.showMain();
    expect(window.location.href).toBe(before);
  });

  it('the event members never call back and return a harmless unsubscribe', () => {
    for (const member of [mock.onOpenSettings, mock.onQuitRequested, mock.onMiniToggled, mock.onPauseReminders]) {
      const stop = member(() => {
        throw new Error('must not be called');
      });
      expect(() => stop()).not.toThrow();
    }
  });
});
