// The preferences store: the user's persisted preferences plus a little interface state every
// page needs. Hydrated in both windows; every setPrefs, completeFtu and markEntered saves the
// whole record through the store's serial writer.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { platform as defaultPlatform } from '../platform/platform';
import type { Platform } from '../platform/types';
import type { KvRepo } from '../storage/kvRepo';
import { openRepo } from '../storage/openRepo';
import { registerStoreFlush } from '../storage/flushStores';
import { serialWriter } from '../storage/serialWriter';
import { pushToast } from '../undo/toasts';
import { measurePerf } from '../usage/perf';
import { markFirstOpen, track } from '../usage/telemetry';
import { DEFAULT_HOTKEY, DEFAULT_PREFS, PREFS_FIELDS, pickRecord, type PrefsRecord } from './record';
import { applyTheme, watchSystemScheme } from './theme';
import { applyWeekStart } from './weekStart';

export const PREFS_KEY = 'prefs';
export const PANE_KEY = 'nolt:pane';

export interface LastRoute {
  reason: string;
  kind: 'cloud' | 'local' | null;
}

export interface PrefsUiState {
  view: string;
  pane: string;
  activeHotkey: string;
  lastRoute: LastRoute | null;
  prefsHydrated: boolean;
  offline: boolean;
  settingsFocus: null | 'sync';
}

export interface PrefsActions {
  hydratePrefs: () => Promise<void>;
  setPrefs: (partial: Partial<PrefsRecord>) => Promise<void>;
  completeFtu: (nickname: string) => Promise<void>;
  markEntered: () => Promise<void>;
  setView: (view: string) => void;
  setPane: (pane: string) => void;
  setSettingsFocus: (focus: null | 'sync') => void;
  setOffline: (offline: boolean) => void;
  noteRoute: (route: LastRoute | null, turnId?: string) => void;
  flushPrefs: () => Promise<void>;
}

export type PrefsState = PrefsRecord & PrefsUiState & PrefsActions & Record<string, unknown>;

export type PrefsPlatform = Pick<
  Platform,
  'setMiniPos' | 'setAutostart' | 'isAutostartEnabled' | 'getActiveHotkey' | 'applyHotkey'
>;

export interface PrefsDeps {
  platform: PrefsPlatform;
  repo: () => Promise<KvRepo>;
}

function readPane(): string {
  try {
    return window.localStorage.getItem(PANE_KEY) ?? 'cal';
  } catch {
    return 'cal';
  }
}

function initiallyOffline(): boolean {
  return typeof navigator !== 'undefined' && navigator.onLine === false;
}

const silence = () => undefined;

export function createPrefsStore(deps: PrefsDeps): UseBoundStore<StoreApi<PrefsState>> {
  const { platform } = deps;
  // When the stored record could not be read, saving would overwrite it with defaults: the user
  // works with defaults in memory and the record on disk stays as it was for this session.
  let readFailed = false;
  let systemWatch: (() => void) | undefined;

  const store = create<PrefsState>()((set, get) => {
    const writer = serialWriter(async () => {
      const repo = await deps.repo();
      await repo.set(PREFS_KEY, pickRecord(get()));
    }, '偏好');

    function save(): Promise<void> {
      if (readFailed) {
        console.warn('[prefs] 偏好这次没读出来,为了不拿默认值盖掉你存的设置,本次运行不保存偏好');
        return Promise.resolve();
      }
      return writer.run();
    }

    function watchTheme(): void {
      systemWatch ??= watchSystemScheme(() => {
        if (get().appearance === 'system') applyTheme('system');
      });
    }

    function sendHotkey(hotkey: string): Promise<void> {
      return platform.applyHotkey(hotkey).then(
        (active) => set({ activeHotkey: active }),
        (error: unknown) => {
          const active = (error as { active?: unknown } | null)?.active;
          if (typeof active === 'string') set({ activeHotkey: active });
          console.warn('[prefs] 快捷键没注册上', error);
        },
      );
    }

    async function reconcileAutostart(sent: boolean): Promise<void> {
      await platform.setAutostart(sent);
      const answer = await platform.isAutostartEnabled();
      if (answer === undefined || answer === sent) return;
      set({ autostart: answer });
      pushToast({
        text: answer ? '系统里已经是开着的' : '没能写进 Windows 启动项 —— 可能被组策略或安全软件拦了',
        icon: 'bell',
      });
    }

    return {
      ...DEFAULT_PREFS,
      ftuDone: true,
      view: 'today',
      pane: readPane(),
      activeHotkey: DEFAULT_HOTKEY,
      lastRoute: null,
      prefsHydrated: false,
      offline: initiallyOffline(),
      settingsFocus: null,

      async hydratePrefs() {
        let stored: unknown;
        try {
          const repo = await deps.repo();
          stored = await repo.get(PREFS_KEY);
        } catch (error) {
          readFailed = true;
          console.error('[prefs] 偏好读不出来,这次先用默认设置,且不写回', error);
          throw error;
        }
        readFailed = false;
        const record = stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
        // Unknown fields are kept as they are, but a stored field never replaces the store's own
        // interface state or actions (a damaged record must not break the page).
        const current = get();
        const kept = Object.fromEntries(
          Object.entries(record).filter(
            ([field]) => PREFS_FIELDS.includes(field as keyof PrefsRecord) || !(field in current),
          ),
        );
        set({ ...DEFAULT_PREFS, ...kept, ftuDone: record.ftuDone === true, prefsHydrated: true });
        const state = get();
        applyTheme(state.appearance);
        watchTheme();
        if (state.startView !== 'today') set({ view: state.startView });
        applyWeekStart(state.weekStart);
        platform.setMiniPos(state.miniPos).catch(silence);

        const firstStart = !('autostart' in record);
        void (async () => {
          if (firstStart) {
            await platform.setAutostart(true);
            return;
          }
          const answer = await platform.isAutostartEnabled();
          if (answer !== undefined && answer !== get().autostart) set({ autostart: answer });
          if (answer === true) await platform.setAutostart(true);
        })().catch(silence);

        void (async () => {
          const active = await platform.getActiveHotkey().catch(() => '');
          if (active) set({ activeHotkey: active });
          const hotkey = get().hotkey;
          if (hotkey && hotkey !== DEFAULT_HOTKEY) await sendHotkey(hotkey);
        })();
      },

      setPrefs(partial) {
        set({ ...partial });
        if (partial.miniPos !== undefined) platform.setMiniPos(partial.miniPos).catch(silence);
        if (partial.appearance !== undefined) {
          applyTheme(partial.appearance);
          watchTheme();
        }
        if (typeof partial.autostart === 'boolean') reconcileAutostart(partial.autostart).catch(silence);
        if (typeof partial.hotkey === 'string' && partial.hotkey !== '') void sendHotkey(partial.hotkey);
        return save();
      },

      completeFtu(nickname) {
        markFirstOpen();
        track('ftu_complete', { named: nickname.trim() !== '' });
        set({ nickname, ftuDone: true });
        return save();
      },

      async markEntered() {
        if (get().everEntered) return;
        await get().setPrefs({ everEntered: true });
      },

      setView(view) {
        const start = typeof performance !== 'undefined' ? performance.now() : Date.now();
        set({ view });
        measurePerf('view', start);
      },

      setPane(pane) {
        set({ pane });
        try {
          window.localStorage.setItem(PANE_KEY, pane);
        } catch {
          // the pane is remembered for this page only
        }
      },

      setSettingsFocus(settingsFocus) {
        set({ settingsFocus });
      },

      setOffline(offline) {
        set({ offline });
      },

      noteRoute(route) {
        set({ lastRoute: route });
      },

      flushPrefs() {
        if (readFailed) return Promise.reject(new Error('偏好这次没读出来,没有写回'));
        return writer.run();
      },
    };
  });
  return store;
}

export const usePrefs = createPrefsStore({ platform: defaultPlatform, repo: openRepo });

registerStoreFlush('app', () => usePrefs.getState().flushPrefs());
