import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HotkeyError, normaliseHotkey } from './hotkey';
import { createShellBridge, SHELL_KIND } from './shellBridge';
import { FakeHost } from './testing';

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
  host.answers.set('plugin:notification|is_permission_granted', true);
});
afterEach(() => vi.restoreAllMocks());

const names = () => host.calls.map(([, name]) => name);
const flush = () => new Promise<void>((r) => setTimeout(r, 0));

describe('shell bridge', () => {
  // The host checks the scheme as written, so the page sends the address in the one form both
  // sides read: trimmed, scheme in lower case, the rest as it was.
  it.each([
    ['https://example.com/A', 'https://example.com/A'],
    ['  HTTPS://Example.com/A?b=C  ', 'https://Example.com/A?b=C'],
    ['\u3000Http://meeting.example/x\n', 'http://meeting.example/x'],
    ['MAILTO:Me@Example.com', 'mailto:Me@Example.com'],
    ['www.example.com', 'www.example.com'],
  ])('opens %j as %j', async (link, sent) => {
    const bridge = createShellBridge(host.window('main'));
    await bridge.openExternal(link);
    expect(host.calls.at(-1)).toEqual(['main', 'plugin:opener|open_url', { url: sent }]);
  });

  it('is the desktop shell: its own kind and the desktop capabilities', () => {
    const bridge = createShellBridge(host.window('main'));
    expect(bridge.kind).toBe(SHELL_KIND);
    expect(bridge.kind).not.toBe('mock');
    expect(bridge.capabilities).toEqual({
      tray: true,
      hotkey: true,
      autostart: true,
      updater: true,
      mini: true,
      localAi: true,
      nativeReminders: false,
    });
  });

  it('reminder notices go through the native command with the fallback title and intrusive false', async () => {
    const bridge = createShellBridge(host.window('main'));
    await bridge.notifyReminder({ id: 'r1', kind: 'event', title: '', body: '开会' });
    expect(host.calls.at(-1)).toEqual([
      'main',
      'notify_reminder_native',
      { id: 'r1', kind: 'event', title: 'Nolt 提醒', body: '开会', intrusive: false },
    ]);
  });

  it('a failed native reminder falls back to a plain notification carrying the id', async () => {
    host.answers.set('notify_reminder_native', () => {
      throw 'Command notify_reminder_native not found';
    });
    const bridge = createShellBridge(host.window('main'));
    await bridge.notifyReminder({ id: 'r2', kind: 'todo', title: '交报告', body: '15:00', intrusive: true });
    expect(host.calls.at(-1)).toEqual([
      'main',
      'plugin:notification|notify',
      { options: { title: '交报告', body: '15:00', extra: { id: 'r2' } } },
    ]);
  });

  it.each([
    ['allowed already', true, 'denied', true],
    ['granted when asked', false, 'granted', true],
    ['refused when asked', false, 'denied', false],
  ])('notifications: permission %s', async (_name, granted, answer, shown) => {
    host.answers.set('plugin:notification|is_permission_granted', granted);
    host.answers.set('plugin:notification|request_permission', answer);
    const bridge = createShellBridge(host.window('main'));
    await bridge.notify('标题', '内容');
    expect(names().includes('plugin:notification|notify')).toBe(shown);
    await bridge.notifyReminder({ id: 'x', kind: 'k', title: 't', body: 'b' });
    expect(names().includes('notify_reminder_native')).toBe(shown);
  });

  it.each([
    ['snooze|r1', [['r1', 'snooze']]],
    ['done|r1|extra|bits', [['r1|extra|bits', 'done']]],
    ['|r9', [['r9', 'open']]],
    ['snooze|', []],
    ['no-bar-at-all', []],
    ['', []],
  ])('a toast action %j calls back with %j', async (payload, expected) => {
    const bridge = createShellBridge(host.window('main'));
    const seen: Array<[string, string]> = [];
    bridge.onReminderAction((id, action) => seen.push([id, action]));
    await flush();
    host.deliver('nolt://toast-action', payload, '');
    expect(seen).toEqual(expected);
  });

  it('an unsubscribe called before the registration completes still leaves no listener', async () => {
    let release!: () => void;
    host.listenGate = new Promise((r) => (release = r));
    const bridge = createShellBridge(host.window('main'));
    const said = vi.fn();
    const stop = bridge.onSayFromMini(said);
    stop();
    release();
    await flush();
    host.deliver('nolt://say', '你好', 'mini');
    expect(said).not.toHaveBeenCalled();
    expect(host.listenerCount('nolt://say')).toBe(0);
  });

  it('sayInMain emits the text, then shows the main window, then hides the calling one', async () => {
    const bridge = createShellBridge(host.window('mini'));
    const heard: unknown[] = [];
    createShellBridge(host.window('main')).onSayFromMini((t) => heard.push(t));
    await flush();
    await bridge.sayInMain(':明天提醒我');
    expect(heard).toEqual([':明天提醒我']);
    expect(host.calls.map(([, n, a]) => [n, a])).toEqual([
      ['plugin:window|show', { label: 'main' }],
      ['plugin:window|unminimize', { label: 'main' }],
      ['plugin:window|set_focus', { label: 'main' }],
      ['plugin:window|hide', { label: 'mini' }],
    ]);
  });

  it.each([
    ['an offer', { version: '0.3.0', available: true, rid: 7 }, '0.3.0'],
    ['none', null, 'latest'],
    ['one that is not available', { version: '0.3.0', available: false }, 'latest'],
  ])('checkUpdate with %s', async (_name, answer, expected) => {
    host.answers.set('plugin:updater|check', answer);
    const result = await createShellBridge(host.window('main')).checkUpdate();
    expect(typeof result === 'object' ? result.version : result).toBe(expected);
  });

  it.each([
    ['fails', () => {
      throw '查不到更新: 下载失败: Could not connect to server';
    }, 'failed'],
    ['finds no update channel in this build', { channel: false }, 'unavailable'],
  ])('checkUpdate that %s gives %j', async (_name, answer, expected) => {
    host.answers.set('plugin:updater|check', answer);
    expect(await createShellBridge(host.window('main')).checkUpdate()).toBe(expected);
  });

  it('applying an offer installs, runs the hook before the restart, then restarts; a hook that throws stops it', async () => {
    host.answers.set('plugin:updater|check', { version: '0.3.0', rid: 7 });
    const bridge = createShellBridge(host.window('main'));
    const offer = await bridge.checkUpdate();
    if (typeof offer !== 'object') throw new Error('expected an offer');
    const seen: string[] = [];
    await offer.apply(async () => void seen.push(names().at(-1)!));
    expect(seen).toEqual(['plugin:updater|download_and_install']);
    expect(names().slice(-2)).toEqual(['plugin:updater|download_and_install', 'plugin:process|restart']);
    expect(host.calls.at(-2)![2]).toEqual({ rid: 7 });

    const before = host.calls.length;
    await expect(offer.apply(async () => Promise.reject(new Error('unsaved')))).rejects.toThrow('unsaved');
    expect(names().slice(before)).toEqual(['plugin:updater|download_and_install']);
  });

  it('commands with their argument shapes; failures give the documented fallbacks', async () => {
    const bridge = createShellBridge(host.window('main'));
    await bridge.setTrayCare(undefined, undefined);
    await bridge.setTrayCare('喝水', 2);
    await bridge.scheduleFocusToast({ at: 1767225600000, title: '这一段跑完了', body: '要不要歇一会儿' });
    expect(host.calls.map(([, n, a]) => [n, a])).toEqual([
      ['set_tray_care', { text: null, count: 0 }],
      ['set_tray_care', { text: '喝水', count: 2 }],
      ['schedule_focus_toast', { atMs: 1767225600000, title: '这一段跑完了', body: '要不要歇一会儿' }],
    ]);
    const fail = () => {
      throw 'boom';
    };
    for (const name of ['schedule_focus_toast', 'process_memory_mb', 'plugin:autostart|is_enabled', 'cancel_focus_toast']) {
      host.answers.set(name, fail);
    }
    expect(await bridge.scheduleFocusToast({ at: 1, title: '', body: '' })).toBe(false);
    expect(await bridge.processMemoryMb()).toBe(0);
    expect(await bridge.isAutostartEnabled()).toBeUndefined();
    await expect(bridge.cancelFocusToast()).resolves.toBeUndefined();
    host.answers.set('get_active_hotkey', fail);
    await expect(bridge.getActiveHotkey()).rejects.toBe('boom');
  });

  it('focus loss of this window calls back; focus gained or another window does not', async () => {
    const bridge = createShellBridge(host.window('mini'));
    const lost = vi.fn();
    bridge.onFocusLost!(lost);
    await flush();
    host.deliver('nolt://window-focus', { focused: true }, '', 'mini');
    host.deliver('nolt://window-focus', { focused: false, label: 'main' }, '');
    expect(lost).not.toHaveBeenCalled();
    host.deliver('nolt://window-focus', { focused: false }, '', 'mini');
    expect(lost).toHaveBeenCalledTimes(1);
  });

  it('phone-only members do nothing on the desktop', async () => {
    const bridge = createShellBridge(host.window('main'));
    await bridge.syncNativeReminders([{ id: 'x' }]);
    expect(await bridge.drainNativeActions()).toEqual({ actions: [] });
    expect(await bridge.exactAlarm.status()).toEqual({ supported: false, canSchedule: false });
    expect(names().some((n) => n.startsWith('plugin:nolt-notify|'))).toBe(false);
  });
});

describe('applyHotkey', () => {
  it.each([
    ['Ctrl+Win+K', 'ctrl+super+k'],
    ['Win+Alt+J', 'super+alt+j'],
    ['Alt+Space', 'alt+space'],
    ['Ctrl+Alt+Shift+F5', 'ctrl+alt+shift+f5'],
    ['Ctrl+Window+K', 'ctrl+window+k'],
  ])('normalises %s to %s', (recorded, normalised) => {
    expect(normaliseHotkey(recorded)).toBe(normalised);
  });

  function shortcutHost(taken: string[]) {
    const registered = new Set<string>(['alt+space']);
    host.answers.set('plugin:global-shortcut|unregister_all', () => registered.clear());
    host.answers.set('plugin:global-shortcut|register', (args: unknown) => {
      const [combo] = (args as { shortcuts: string[] }).shortcuts;
      if (taken.includes(combo)) throw `${combo} is already taken`;
      registered.add(combo);
    });
    return registered;
  }

  type Answer = { resolves: string } | { failsWith: { active: string; message: string } };

  it.each<[string, { taken: string[]; atStart: string; earlier?: string; asked: string; answer: Answer; registered: string[] }]>([
    [
      'unregisters everything and registers the user combination',
      { taken: [], atStart: 'Alt+Space', asked: 'Win+Alt+J', answer: { resolves: 'Win+Alt+J' }, registered: ['super+alt+j'] },
    ],
    [
      'falls back to alt+space when the combination cannot be registered',
      { taken: ['ctrl+alt+k'], atStart: 'Alt+Space', asked: 'Ctrl+Alt+K', answer: { resolves: 'Alt+Space' }, registered: ['alt+space'] },
    ],
    [
      'when the fallback fails too, registers again what was registered before and reports it',
      {
        taken: ['ctrl+alt+k', 'alt+space'],
        atStart: 'Alt+Space',
        earlier: 'Ctrl+Shift+J',
        asked: 'Ctrl+Alt+K',
        answer: { failsWith: { active: 'Ctrl+Shift+J', message: 'alt+space is already taken' } },
        registered: ['ctrl+shift+j'],
      },
    ],
    [
      'at start, the combination to restore is what the setup hook registered',
      {
        taken: ['ctrl+alt+k', 'alt+space'],
        atStart: 'Ctrl+Alt+Space',
        asked: 'Ctrl+Alt+K',
        answer: { failsWith: { active: 'Ctrl+Alt+Space', message: 'alt+space is already taken' } },
        registered: ['ctrl+alt+space'],
      },
    ],
    [
      'reports no active hotkey when nothing could be registered again',
      {
        taken: ['ctrl+alt+k', 'alt+space'],
        atStart: '',
        asked: 'Ctrl+Alt+K',
        answer: { failsWith: { active: '', message: 'alt+space is already taken' } },
        registered: [],
      },
    ],
  ])('%s', async (_name, c) => {
    const registered = shortcutHost(c.taken);
    host.answers.set('get_active_hotkey', c.atStart);
    const bridge = createShellBridge(host.window('main'));
    if (c.earlier) await bridge.applyHotkey(c.earlier);
    const outcome = await bridge.applyHotkey(c.asked).then(
      (active) => ({ resolves: active }),
      (error: unknown) => {
        expect(error).toBeInstanceOf(HotkeyError);
        const { active, message } = error as HotkeyError;
        return { failsWith: { active, message } };
      },
    );
    expect(outcome).toEqual(c.answer);
    expect([...registered]).toEqual(c.registered);
  });
});
