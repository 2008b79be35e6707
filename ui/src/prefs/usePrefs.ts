// The preferences store: the user's persisted preferences plus a little interface state every
// page needs. Hydrated in both windows; every setPrefs, completeFtu and markEntered saves the
// whole record through the store's serial writer. Only the main window writes the record: the
// mini window hands its changes to the main window, and the main window hands every record it
// saved back, so both windows follow a change made in either.
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { isMainWindow, isShell } from '../platform/env';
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

/** How the two windows keep one preferences record between them (events relayed by the host). */
export interface PrefsLink {
  /** True in the window that writes the record (the main window). */
  writes: boolean;
  /** Hands a record just saved to the other window. */
  publish(record: PrefsRecord): void;
  /** Hands a change made in a window that does not write to the one that does. */
  forward(partial: Partial<PrefsRecord>): void;
  /** Records saved by the writing window (heard in the other one). */
  onRecord(handler: (record: unknown) => void): () => void;
  /** Changes forwarded by the other window (heard in the writing one). */
  onChange(handler: (partial: unknown) => void): () => void;
}

export interface PrefsDeps {
  platform: PrefsPlatform;
  repo: () => Promise<KvRepo>;
  /** Without a link the store is alone: it writes and hears nothing from elsewhere. */
  link?: PrefsLink;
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

/** The known fields of a record or change from the other window; anything else is dropped. */
function knownFields(value: unknown): Partial<PrefsRecord> {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
  const out: Record<string, unknown> = {};
  for (const field of PREFS_FIELDS) if (field in value) out[field] = (value as Record<string, unknown>)[field];
  return out as Partial<PrefsRecord>;
}

export function createPrefsStore(deps: PrefsDeps): UseBoundStore<StoreApi<PrefsState>> {
  const { platform, link } = deps;
  const writes = link?.writes ?? true;
  let listening = false;
  // A record heard while this window is still reading its own: it is newer and wins.
  let heardDuringRead: Partial<PrefsRecord> | null = null;
  // When the stored record could not be read, saving would overwrite it with defaults: the user
  // works with defaults in memory and the record on disk stays as it was for this session.
  let readFailed = false;
  let systemWatch: (() => void) | undefined;

  const store = create<PrefsState>()((set, get) => {
    const writer = serialWriter(async () => {
      const repo = await deps.repo();
      const record = pickRecord(get());
      await repo.set(PREFS_KEY, record);
      link?.publish(record);
    }, '偏好');

    /** Takes over a record the main window saved, applying what this window shows of it. */
    function adopt(record: Partial<PrefsRecord>): void {
      if (!get().prefsHydrated) {
        heardDuringRead = record;
        return;
      }
      const before = get();
      set({ ...record });
      const after = get();
      if (after.appearance !== before.appearance) applyTheme(after.appearance);
      if (after.weekStart !== before.weekStart) applyWeekStart(after.weekStart);
    }

    function listen(): void {
      if (!link || listening) return;
      listening = true;
      if (writes) {
        link.onChange((partial) => {
          const known = knownFields(partial);
          if (Object.keys(known).length > 0) void get().setPrefs(known);
        });
      } else {
        link.onRecord((record) => adopt(knownFields(record)));
      }
    }

    function save(partial?: Partial<PrefsRecord>): Promise<void> {
      if (!writes) {
        // The main window saves the change and sends the record back.
        if (partial) link?.forward(partial);
        return Promise.resolve();
      }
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
        listen();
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
        set({ ...DEFAULT_PREFS, ...kept, ftuDone: record.ftuDone === true, ...heardDuringRead, prefsHydrated: true });
        heardDuringRead = null;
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
        return save(partial);
      },

      completeFtu(nickname) {
        markFirstOpen();
        track('ftu_complete', { named: nickname.trim() !== '' });
        set({ nickname, ftuDone: true });
        return save({ nickname, ftuDone: true });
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
        if (!writes) return Promise.resolve();
        if (readFailed) return Promise.reject(new Error('偏好这次没读出来,没有写回'));
        return writer.run();
      },
    };
  });
  return store;
}

/** Inside the shell the two windows share one record through the host; a plain browser has one page. */
function windowLink(): PrefsLink | undefined {
  if (!isShell) return undefined;
  return {
    writes: isMainWindow,
    publish: (record) => void defaultPlatform.relayPrefs(record).catch(silence),
    forward: (partial) => void defaultPlatform.prefsChangeInMain(partial).catch(silence),
    onRecord: (handler) => defaultPlatform.onPrefsRelayed(handler),
    onChange: (handler) => defaultPlatform.onPrefsChangeFromMini(handler),
  };
}

export const usePrefs = createPrefsStore({ platform: defaultPlatform, repo: openRepo, link: windowLink() });

registerStoreFlush('app', () => usePrefs.getState().flushPrefs());
