import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startMemoryProbe } from './memoryProbe';
import { measurePerf, percentile, perfSummary, recordPerf, resetPerfForTests } from './perf';
import {
  flushArmedForTests,
  markFirstOpen,
  readQueue,
  resetTelemetryForTests,
  setTelemetryEnabled,
  timeZoneCode,
  track,
} from './telemetry';

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-03-02T08:00:00Z') });
  localStorage.clear();
  resetTelemetryForTests();
  resetPerfForTests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('usage events', () => {
  it('queues events with their time and props in local storage, newest 200 only', () => {
    for (let i = 0; i < 201; i++) track('e' + i, { i });
    const queue = readQueue();
    expect(queue[0]).toEqual({ name: 'e1', ts: Date.now(), props: { i: 1 } });
    expect(queue.at(-1)!.name).toBe('e200');
    expect(queue).toHaveLength(200);
  });

  it('switched off: tracks nothing, arms no flush, and switching off deletes the queue and the anonymous id', () => {
    track('before');
    localStorage.setItem('nolt_anon_id', 'abc');
    setTelemetryEnabled(false);
    expect(localStorage.getItem('nolt_telemetry_off')).toBe('1');
    expect(localStorage.getItem('nolt_track_queue')).toBeNull();
    expect(localStorage.getItem('nolt_anon_id')).toBeNull();
    resetTelemetryForTests();
    track('after');
    expect(localStorage.getItem('nolt_track_queue')).toBeNull();
    expect(flushArmedForTests()).toBe(false);
    setTelemetryEnabled(true);
    track('again');
    expect(readQueue().map((e) => e.name)).toEqual(['again']);
  });

  it('arms one flush 10 s after a new event, and the flush sends nothing anywhere', () => {
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    vi.stubGlobal('navigator', { ...navigator, sendBeacon: fetchSpy });
    track('a');
    track('b');
    expect(flushArmedForTests()).toBe(true);
    vi.advanceTimersByTime(10_000);
    expect(flushArmedForTests()).toBe(false);
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(readQueue().map((e) => e.name)).toEqual(['a', 'b']);
  });

  it('an unreadable queue counts as empty and is replaced at the next event', () => {
    localStorage.setItem('nolt_track_queue', '{broken');
    track('x');
    expect(readQueue().map((e) => e.name)).toEqual(['x']);
  });

  it('refused local storage loses the event quietly', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => track('x')).not.toThrow();
  });

  it('records the first open once, with the interface version', () => {
    markFirstOpen();
    vi.advanceTimersByTime(1000);
    markFirstOpen();
    expect(localStorage.getItem('nolt_first_open')).toBe(String(new Date('2026-03-02T08:00:00Z').getTime()));
    expect(readQueue().map((e) => [e.name, e.props])).toEqual([['app_first_open', { version: '0.2.0' }]]);
  });

  it.each([
    ['Asia/Shanghai', 'TZ_Asia_Shanghai'],
    ['', 'TZ_empty'],
    [undefined, 'TZ_empty'],
    ['Etc/GMT+8', 'TZ_Etc_GMT_8'],
    ['x'.repeat(60), 'TZ_' + 'x'.repeat(48)],
  ])('timeZoneCode(%j) is %s', (value, code) => {
    expect(timeZoneCode(value)).toBe(code);
  });
});

describe('timing samples', () => {
  it('nearest-rank percentiles: for 10, 20, ... 200, P50 is 100 and P90 is 180', () => {
    const values = Array.from({ length: 20 }, (_, i) => (i + 1) * 10);
    expect(percentile(values, 50)).toBe(100);
    expect(percentile(values, 90)).toBe(180);
    expect(percentile([], 50)).toBeUndefined();
    expect(percentile([7], 90)).toBe(7);
  });

  it('summarises each kind: nothing yet, P50 only below 20 samples, P50 and P90 from 20', () => {
    expect(perfSummary()).toBe('切页 还没量到 / 勾待办 还没量到 / 首字 还没量到');
    for (let i = 1; i <= 19; i++) recordPerf('view', i * 10);
    recordPerf('first_token', 812.6, { report: false });
    expect(perfSummary()).toBe('切页 P50 100ms(19 次,不足 20 次不出 P90) / 勾待办 还没量到 / 首字 P50 813ms(1 次,不足 20 次不出 P90)');
    recordPerf('view', 200);
    expect(perfSummary().split(' / ')[0]).toBe('切页 P50 100ms · P90 180ms(20 次)');
    expect(readQueue().filter((e) => e.name === 'perf_ui').map((e) => e.props!.kind)).not.toContain('first_token');
  });

  it('keeps the newest 50 samples across kinds', () => {
    for (let i = 0; i < 50; i++) recordPerf('todo_toggle', 1000);
    for (let i = 0; i < 10; i++) recordPerf('view', 5);
    expect(perfSummary()).toContain('勾待办 P50 1000ms · P90 1000ms(40 次)');
  });

  it('discards a measurement taken while the window is hidden and says so in the summary', () => {
    const frames: Array<() => void> = [];
    vi.stubGlobal('requestAnimationFrame', (cb: () => void) => frames.push(cb));
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    measurePerf('view', 0);
    while (frames.length) frames.shift()!();
    expect(perfSummary().split(' / ')[0]).toBe('切页 还没量到,另丢弃 1 次(窗口当时没在绘制)');
  });

  it('discards a measurement when the page was hidden and shown again in between', () => {
    const frames: Array<() => void> = [];
    vi.stubGlobal('requestAnimationFrame', (cb: () => void) => frames.push(cb));
    recordPerf('view', 40);
    measurePerf('view', performance.now());
    document.dispatchEvent(new Event('visibilitychange'));
    while (frames.length) frames.shift()!();
    expect(perfSummary().split(' / ')[0]).toBe('切页 P50 40ms(1 次,不足 20 次不出 P90,另丢弃 1 次(窗口当时没在绘制))');
  });

  it('records a visible measurement at the second frame', () => {
    const frames: Array<() => void> = [];
    vi.stubGlobal('requestAnimationFrame', (cb: () => void) => frames.push(cb));
    const start = performance.now();
    measurePerf('todo_toggle', start);
    vi.advanceTimersByTime(16);
    frames.shift()!();
    expect(perfSummary()).toContain('勾待办 还没量到');
    vi.advanceTimersByTime(16);
    frames.shift()!();
    expect(perfSummary()).toContain('勾待办 P50 32ms(1 次');
  });
});

describe('memory probe', () => {
  it('asks 60 s after start and then every 10 minutes, recording only answers above 0', async () => {
    const answers = [0, 312, 0, 298];
    const probe = vi.fn(async () => answers.shift() ?? 0);
    const stop = startMemoryProbe(probe);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(probe).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(30 * 60_000);
    expect(probe).toHaveBeenCalledTimes(4);
    expect(readQueue().map((e) => e.props)).toEqual([{ mb: 312 }, { mb: 298 }]);
    stop();
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(probe).toHaveBeenCalledTimes(4);
  });
});
