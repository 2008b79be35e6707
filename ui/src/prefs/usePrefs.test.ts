import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import dayjs from 'dayjs';
import { HotkeyError } from '../platform/hotkey';
import { getWeekStart } from '../schedule/records';
import { MemoryRepo } from '../storage/testing';
import { resetWriteFailuresForTests } from '../storage/writeFailure';
import { resetToastsForTests, useToasts } from '../undo/toasts';
import { readQueue } from '../usage/telemetry';
import { DEFAULT_PREFS, PREFS_FIELDS } from './record';
import { createShellBridge } from '../platform/shellBridge';
import { FakeHost } from '../platform/testing';
import { createPrefsStore, type PrefsLink, type PrefsPlatform } from './usePrefs';
import { applyWeekStart } from './weekStart';

function fakePlatform(overrides: { isAutostartEnabled?: () => Promise<boolean | undefined>; getActiveHotkey?: () => Promise<string>; applyHotkey?: (c: string) => Promise<string> } = {}) {
  return {
    setMiniPos: vi.fn(async (_pos: string) => undefined),
    setAutostart: vi.fn(async (_on: boolean) => undefined),
    isAutostartEnabled: vi.fn(overrides.isAutostartEnabled ?? (async (): Promise<boolean | undefined> => undefined)),
    getActiveHotkey: vi.fn(overrides.getActiveHotkey ?? (async () => 'Alt+Space')),
    applyHotkey: vi.fn(overrides.applyHotkey ?? (async (c: string) => c)),
  } satisfies PrefsPlatform;
}

// The colour-scheme query as the system would answer it, switchable by the test.
function fakeScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const media = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  vi.stubGlobal('matchMedia', () => media);
  return (next: boolean) => {
    dark = next;
    listeners.forEach((l) => l());
  };
}

let repo: MemoryRepo;
const settle = () => new Promise<void>((r) => setTimeout(r, 0));
const toastTexts = () => useToasts.getState().toasts.map((t) => t.text);

beforeEach(() => {
  repo = new MemoryRepo();
  resetToastsForTests();
  resetWriteFailuresForTests();
  localStorage.clear();
  fakeScheme(false);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function makeStore(platform = fakePlatform()) {
  return { store: createPrefsStore({ platform, repo: async () => repo }), platform };
}

describe('preferences hydration', () => {
  it('without a stored record: defaults with ftuDone false, launch at login switched on, nothing saved', async () => {
    const { store, platform } = makeStore();
    expect(store.getState().ftuDone).toBe(true);
    expect(store.getState().prefsHydrated).toBe(false);
    await store.getState().hydratePrefs();
    await settle();
    const state = store.getState();
    for (const field of PREFS_FIELDS) expect(state[field]).toEqual({ ...DEFAULT_PREFS }[field]);
    expect(state.ftuDone).toBe(false);
    expect(state.prefsHydrated).toBe(true);
    expect(platform.setAutostart).toHaveBeenCalledWith(true);
    expect(platform.isAutostartEnabled).not.toHaveBeenCalled();
    expect(platform.setMiniPos).toHaveBeenCalledWith('top');
    expect(platform.applyHotkey).not.toHaveBeenCalled();
    expect(repo.writes).toEqual([]);
  });

  it('a stored record without autostart still sends the default to the host', async () => {
    await repo.set('prefs', { nickname: '小林', ftuDone: true });
    repo.writes.length = 0;
    const { store, platform } = makeStore();
    await store.getState().hydratePrefs();
    await settle();
    expect(store.getState().nickname).toBe('小林');
    expect(platform.setAutostart).toHaveBeenCalledWith(true);
    expect(repo.writes).toEqual([]);
  });

  it.each([
    ['the system says off while the record says on', true, false, false, []],
    ['the system says on while the record says off', false, true, true, [true]],
    ['the system gives no answer', true, undefined, true, []],
    ['both say on', true, true, true, [true]],
  ])('%s', async (_name, stored, system, shown, sent) => {
    await repo.set('prefs', { autostart: stored });
    repo.writes.length = 0;
    const platform = fakePlatform({ isAutostartEnabled: async () => system });
    const { store } = makeStore(platform);
    await store.getState().hydratePrefs();
    await settle();
    expect(store.getState().autostart).toBe(shown);
    expect(platform.setAutostart.mock.calls.map((c) => c[0])).toEqual(sent);
    expect(toastTexts()).toEqual([]);
    expect(repo.writes).toEqual([]);
  });

  it('a damaged record cannot replace the store\'s interface state or actions', async () => {
    await repo.set('prefs', { nickname: '小林', setPrefs: 'oops', prefsHydrated: false, view: 'settings', activeHotkey: 'X' });
    const { store } = makeStore();
    await store.getState().hydratePrefs();
    expect(store.getState()).toMatchObject({ nickname: '小林', prefsHydrated: true, view: 'today', activeHotkey: 'Alt+Space' });
    await store.getState().setPrefs({ nickname: '阿青' });
    expect(await repo.get('prefs')).toMatchObject({ nickname: '阿青' });
  });

  it('opens the stored start view, sends the stored placement and keeps fields it does not know', async () => {
    await repo.set('prefs', { startView: 'reminders', miniPos: 'center', futureField: 42 });
    const { store, platform } = makeStore();
    await store.getState().hydratePrefs();
    expect(store.getState().view).toBe('reminders');
    expect(platform.setMiniPos).toHaveBeenCalledWith('center');
    expect(store.getState().futureField).toBe(42);
  });

  it('applies the stored week start to the date library and the calendar, and a plain setPrefs only stores it', async () => {
    await repo.set('prefs', { weekStart: 0 });
    const { store } = makeStore();
    await store.getState().hydratePrefs();
    expect(getWeekStart()).toBe(0);
    expect(dayjs('2026-03-04').startOf('week').format('YYYY-MM-DD')).toBe('2026-03-01');
    await store.getState().setPrefs({ weekStart: 1 });
    expect(getWeekStart()).toBe(0);
    expect((await repo.get('prefs')) as object).toMatchObject({ weekStart: 1 });
    applyWeekStart(1);
    expect(dayjs('2026-03-04').startOf('week').format('YYYY-MM-DD')).toBe('2026-03-02');
  });

  it.each([
    ['the default stored', 'Alt+Space', undefined],
    ['another combination stored', 'Ctrl+Shift+K', 'Ctrl+Shift+K'],
  ])('hotkey with %s', async (_name, hotkey, applied) => {
    await repo.set('prefs', { hotkey });
    const { store, platform } = makeStore(fakePlatform({ getActiveHotkey: async () => 'Ctrl+Alt+Space' }));
    await store.getState().hydratePrefs();
    await settle();
    expect(platform.applyHotkey.mock.calls.map((c) => c[0])).toEqual(applied ? [applied] : []);
    expect(store.getState().activeHotkey).toBe(applied ?? 'Ctrl+Alt+Space');
  });
});

describe('saving preferences', () => {
  it('saves exactly the record fields in order on setPrefs, without interface state or unknown fields', async () => {
    await repo.set('prefs', { nickname: '小林', oldField: 1 });
    const { store } = makeStore();
    await store.getState().hydratePrefs();
    store.getState().setView('settings');
    await store.getState().setPrefs({ weekStart: 0, privacyMode: true });
    const saved = (await repo.get('prefs')) as Record<string, unknown>;
    expect(Object.keys(saved)).toEqual(PREFS_FIELDS.filter((f) => f !== 'syncEnabledBeforePrivacy'));
    expect(saved).toMatchObject({ nickname: '小林', weekStart: 0, privacyMode: true, ftuDone: false });

    await store.getState().setPrefs({ syncEnabledBeforePrivacy: true });
    expect(Object.keys((await repo.get('prefs')) as object)).toEqual([...PREFS_FIELDS]);
  });

  it('round-trips: a second store hydrates what the first one saved', async () => {
    const first = makeStore().store;
    await first.getState().hydratePrefs();
    await first.getState().setPrefs({ appearance: 'dark', nickname: '阿青', miniAutoHide: false });
    const second = makeStore().store;
    await second.getState().hydratePrefs();
    expect(second.getState()).toMatchObject({ appearance: 'dark', nickname: '阿青', miniAutoHide: false });
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('completeFtu records the first open and the usage event, and saves the nickname', async () => {
    const { store } = makeStore();
    await store.getState().hydratePrefs();
    await store.getState().completeFtu('  ');
    expect(await repo.get('prefs')).toMatchObject({ nickname: '  ', ftuDone: true });
    expect(readQueue().map((e) => [e.name, e.props])).toEqual([
      ['app_first_open', { version: '0.2.0' }],
      ['ftu_complete', { named: false }],
    ]);
  });

  it('markEntered saves once, and not again when already entered', async () => {
    const { store } = makeStore();
    await store.getState().hydratePrefs();
    await store.getState().markEntered();
    await store.getState().markEntered();
    expect(repo.writes.map(([key, text]) => [key, JSON.parse(text).everEntered])).toEqual([['prefs', true]]);
  });

  it.each([
    ['on but the system stays off', true, false, '没能写进 Windows 启动项 —— 可能被组策略或安全软件拦了'],
    ['off but the system stays on', false, true, '系统里已经是开着的'],
  ])('switching launch at login %s shows the mismatch and takes the system answer', async (_n, sent, answer, text) => {
    const platform = fakePlatform({ isAutostartEnabled: async () => answer });
    const { store } = makeStore(platform);
    await store.getState().hydratePrefs();
    await settle();
    await store.getState().setPrefs({ autostart: sent });
    await settle();
    expect(store.getState().autostart).toBe(answer);
    expect(toastTexts()).toEqual([text]);
  });

  it('a hotkey that could not be registered leaves the shown active hotkey at what is really registered', async () => {
    const platform = fakePlatform({
      applyHotkey: async (c: string) => {
        if (c === 'Ctrl+Q') throw new HotkeyError('taken', 'Ctrl+Shift+J');
        if (c === 'Ctrl+W') return 'Alt+Space';
        return c;
      },
    });
    const { store } = makeStore(platform);
    await store.getState().hydratePrefs();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await store.getState().setPrefs({ hotkey: 'Ctrl+W' });
    await settle();
    expect(store.getState()).toMatchObject({ hotkey: 'Ctrl+W', activeHotkey: 'Alt+Space' });
    await store.getState().setPrefs({ hotkey: 'Ctrl+Q' });
    await settle();
    expect(store.getState()).toMatchObject({ hotkey: 'Ctrl+Q', activeHotkey: 'Ctrl+Shift+J' });
    await store.getState().setPrefs({ hotkey: 'Alt+Space' });
    await settle();
    expect(platform.applyHotkey.mock.calls.at(-1)).toEqual(['Alt+Space']);
  });

  it('after a failed read, never saves over the stored record for the rest of the session', async () => {
    await repo.set('prefs', { nickname: '存着的', ftuDone: true, appearance: 'dark' });
    const stored = repo.data.get('prefs');
    repo.failGet = new Error('database is locked');
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { store } = makeStore();
    await expect(store.getState().hydratePrefs()).rejects.toThrow('database is locked');
    expect(store.getState().prefsHydrated).toBe(false);
    expect(error).toHaveBeenCalled();

    await store.getState().setPrefs({ nickname: '新名字' });
    await store.getState().markEntered();
    expect(store.getState().nickname).toBe('新名字');
    expect(repo.data.get('prefs')).toBe(stored);
    expect(warn).toHaveBeenCalled();
    await expect(store.getState().flushPrefs()).rejects.toThrow();
    expect(repo.data.get('prefs')).toBe(stored);
  });

  it('a failed save raises the write-failure notice and the next change saves the whole record', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { store } = makeStore();
    await store.getState().hydratePrefs();
    repo.failSet = new Error('disk full');
    await expect(store.getState().setPrefs({ nickname: 'a' })).rejects.toThrow('disk full');
    expect(toastTexts()).toEqual(['存不进去了 —— 刚才的改动没保存上,先看看磁盘是不是满了']);
    repo.failSet = null;
    await store.getState().setPrefs({ replyLang: 'en' });
    expect(await repo.get('prefs')).toMatchObject({ nickname: 'a', replyLang: 'en' });
  });
});

describe('theme', () => {
  it('"system" follows the system switch at once; light and dark ignore it', async () => {
    const setDark = fakeScheme(false);
    const { store } = makeStore();
    await store.getState().hydratePrefs();
    const theme = () => document.documentElement.getAttribute('data-theme');
    expect(theme()).toBe('light');
    await store.getState().setPrefs({ appearance: 'system' });
    expect(theme()).toBe('light');
    setDark(true);
    expect(theme()).toBe('dark');
    setDark(false);
    expect(theme()).toBe('light');
    await store.getState().setPrefs({ appearance: 'light' });
    setDark(true);
    expect(theme()).toBe('light');
  });
});

describe('interface state', () => {
  it('remembers the schedule pane in local storage and reads it back at creation', () => {
    const { store } = makeStore();
    expect(store.getState().pane).toBe('cal');
    store.getState().setPane('list');
    expect(localStorage.getItem('nolt:pane')).toBe('list');
    expect(makeStore().store.getState().pane).toBe('list');
  });
});

describe('two windows, one record', () => {
  // Both windows as the shell runs them: one host relaying events, one database below.
  function twoWindows() {
    const host = new FakeHost();
    const linkOf = (label: 'main' | 'mini'): PrefsLink => {
      const bridge = createShellBridge(host.window(label));
      return {
        writes: label === 'main',
        publish: (record) => void bridge.relayPrefs(record),
        forward: (partial) => void bridge.prefsChangeInMain(partial),
        onRecord: (handler) => bridge.onPrefsRelayed(handler),
        onChange: (handler) => bridge.onPrefsChangeFromMini(handler),
      };
    };
    const miniRepo = new MemoryRepo();
    const main = createPrefsStore({ platform: fakePlatform(), repo: async () => repo, link: linkOf('main') });
    const mini = createPrefsStore({ platform: fakePlatform(), repo: async () => miniRepo, link: linkOf('mini') });
    return { main, mini, miniRepo };
  }

  it('a change saved in the main window reaches the mini window', async () => {
    const { main, mini } = twoWindows();
    await Promise.all([main.getState().hydratePrefs(), mini.getState().hydratePrefs()]);
    await settle();
    await main.getState().setPrefs({ miniAutoHide: false, appearance: 'dark', weekStart: 0 });
    await settle();
    expect([mini.getState().miniAutoHide, mini.getState().appearance, mini.getState().weekStart]).toEqual([false, 'dark', 0]);
    expect(getWeekStart()).toBe(0);
    applyWeekStart(1);
  });

  it('the mini window never writes the record: its change is saved by the main window over the newest record', async () => {
    const { main, mini, miniRepo } = twoWindows();
    await Promise.all([main.getState().hydratePrefs(), mini.getState().hydratePrefs()]);
    await settle();
    await main.getState().setPrefs({ miniPos: 'center' });
    await mini.getState().setPrefs({ everLoggedIn: true });
    await settle();
    await main.getState().flushPrefs();
    expect(miniRepo.writes).toEqual([]);
    const stored = await repo.get('prefs');
    expect(stored).toMatchObject({ miniPos: 'center', everLoggedIn: true });
    expect([main.getState().everLoggedIn, mini.getState().miniPos]).toEqual([true, 'center']);
  });

  it('a record heard while the mini window is still reading its own wins over the stored one', async () => {
    const { main, mini, miniRepo } = twoWindows();
    await main.getState().hydratePrefs();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const read = miniRepo.get.bind(miniRepo);
    miniRepo.get = async (key) => {
      await gate;
      return read(key);
    };
    const reading = mini.getState().hydratePrefs();
    await settle();
    await main.getState().setPrefs({ nickname: '小林' });
    await settle();
    release();
    await reading;
    expect(mini.getState().nickname).toBe('小林');
  });
});
