// `platform` inside the desktop shell: host commands, host and window events and the shell's
// plug-ins, all over the page-global internals object the shell injects.
import { normalizeAddress } from './address';
import { isPhone } from './env';
import { subscribe } from './events';
import * as handoff from './handoff';
import { createHotkeyApplier } from './hotkey';
import type { NoltInternals } from './internals';
import type { Capabilities, LocalAiStatus, Platform, UpdateCheck } from './types';

export const SHELL_KIND = 'nolt-shell';

export function shellCapabilities(phone: boolean): Capabilities {
  return {
    tray: !phone,
    hotkey: !phone,
    autostart: !phone,
    updater: !phone,
    mini: !phone,
    localAi: !phone,
    nativeReminders: phone,
  };
}

export interface ShellBridgeOptions {
  /** Refuses a draft from the mini bar before anything is created: the reason, or null when fine. */
  checkDraft?: handoff.DraftCheck;
}

export function createShellBridge(internals: NoltInternals, options: ShellBridgeOptions = {}): Platform {
  const phone = isPhone();
  const capabilities = Object.freeze(shellCapabilities(phone));
  const invoke = (name: string, args?: unknown) => internals.invoke(name, args);
  const nativeOn = () => phone && capabilities.nativeReminders;

  async function ensureNotificationPermission(): Promise<boolean> {
    if ((await invoke('plugin:notification|is_permission_granted', {})) === true) return true;
    return (await invoke('plugin:notification|request_permission', {})) === 'granted';
  }

  async function showMain(): Promise<void> {
    await invoke('plugin:window|show', { label: 'main' });
    await invoke('plugin:window|unminimize', { label: 'main' });
    await invoke('plugin:window|set_focus', { label: 'main' });
  }

  async function hideWindow(): Promise<void> {
    await invoke('plugin:window|hide', { label: internals.label });
  }

  const applyHotkey = createHotkeyApplier({
    register: (normalised) => invoke('plugin:global-shortcut|register', { shortcuts: [normalised] }),
    unregisterAll: () => invoke('plugin:global-shortcut|unregister_all', {}),
    hostActive: async () => String((await invoke('get_active_hotkey')) ?? ''),
  });

  const onEvent = (event: string) => (callback: () => void) => subscribe(internals, event, () => callback());

  async function nativeCall(command: string, args: unknown, fallback?: unknown): Promise<unknown> {
    try {
      return await invoke('plugin:nolt-notify|' + command, args);
    } catch (error) {
      console.warn('[nolt-notify] ' + command + ' 不可用', error);
      return fallback;
    }
  }

  const bridge: Platform = {
    kind: SHELL_KIND,
    capabilities,

    async notify(title, body) {
      if (!(await ensureNotificationPermission())) return;
      await invoke('plugin:notification|notify', { options: { title, body } });
    },

    async notifyReminder(item) {
      if (!(await ensureNotificationPermission())) return;
      const title = item.title || 'Nolt 提醒';
      try {
        await invoke('notify_reminder_native', {
          id: item.id,
          kind: item.kind,
          title,
          body: item.body,
          intrusive: item.intrusive ?? false,
        });
      } catch {
        await invoke('plugin:notification|notify', { options: { title, body: item.body, extra: { id: item.id } } });
      }
    },

    async scheduleFocusToast({ at, title, body }) {
      try {
        await invoke('schedule_focus_toast', { atMs: at, title, body });
        return true;
      } catch {
        return false;
      }
    },

    async cancelFocusToast() {
      try {
        await invoke('cancel_focus_toast');
      } catch {
        // nothing depends on it
      }
    },

    async processMemoryMb() {
      try {
        const mb = Number(await invoke('process_memory_mb'));
        return Number.isFinite(mb) ? mb : 0;
      } catch {
        return 0;
      }
    },

    async getActiveHotkey() {
      return String((await invoke('get_active_hotkey')) ?? '');
    },

    applyHotkey,

    async setTrayToday(items) {
      await invoke('set_tray_today', { items });
    },

    async setTrayCare(text, count) {
      await invoke('set_tray_care', { text: text ?? null, count: count ?? 0 });
    },

    onReminderAction(callback) {
      return subscribe(internals, 'nolt://toast-action', ({ payload }) => {
        const text = String(payload ?? '');
        const bar = text.indexOf('|');
        const action = bar < 0 ? text : text.slice(0, bar);
        const id = bar < 0 ? '' : text.slice(bar + 1);
        if (id !== '') callback(id, action || 'open');
      });
    },
    onOpenSettings: onEvent('nolt://open-settings'),
    onPauseReminders: onEvent('nolt://pause-reminders'),
    onQuitRequested: onEvent('nolt://quit-requested'),
    onMiniToggled: onEvent('nolt://mini-toggled'),

    localAi: {
      status: async () => (await invoke('local_ai_status')) as LocalAiStatus,
      install: async () => {
        await invoke('local_ai_install');
      },
      pickModel: async () => {
        const path = await invoke('local_ai_pick_model');
        return typeof path === 'string' && path ? path : null;
      },
      useModel: async (path) => {
        await invoke('local_ai_use_model', { path });
      },
      onProgress(callback) {
        return subscribe<{ stage?: unknown; percent?: unknown }>(internals, 'nolt://local-ai-progress', ({ payload }) =>
          callback(String(payload?.stage ?? ''), Number(payload?.percent ?? 0)),
        );
      },
      start: async () => String(await invoke('local_ai_start')),
      stop: async () => {
        await invoke('local_ai_stop');
      },
    },

    async checkUpdate(): Promise<UpdateCheck> {
      let update: { version?: unknown; available?: unknown; rid?: unknown; channel?: unknown } | null | undefined;
      try {
        update = (await invoke('plugin:updater|check', {})) as typeof update;
      } catch {
        return 'failed';
      }
      if (update?.channel === false) return 'unavailable';
      if (!update || update.available === false || typeof update.version !== 'string') return 'latest';
      const rid = update.rid;
      return {
        version: update.version,
        apply: async (beforeRestart) => {
          await invoke('plugin:updater|download_and_install', rid === undefined ? {} : { rid });
          await beforeRestart?.();
          await invoke('plugin:process|restart', {});
        },
      };
    },

    async setAutostart(on) {
      await invoke(on ? 'plugin:autostart|enable' : 'plugin:autostart|disable', {});
    },

    async isAutostartEnabled() {
      try {
        const state = await invoke('plugin:autostart|is_enabled', {});
        return typeof state === 'boolean' ? state : undefined;
      } catch {
        return undefined;
      }
    },

    onFocusLost(callback) {
      return subscribe<{ focused?: unknown; label?: unknown }>(internals, 'nolt://window-focus', ({ payload }) => {
        if (payload?.label !== undefined && payload.label !== internals.label) return;
        if (payload?.focused === false) callback();
      });
    },

    hideWindow,
    showMain,

    async shapeWindow(panels) {
      await invoke('plugin:window|set_shape', { boxes: panels });
    },

    async setMiniPos(pos) {
      await invoke('set_mini_pos', { pos });
    },

    async sayInMain(text) {
      await internals.emit('nolt://say', text);
      await showMain();
      await hideWindow();
    },

    onSayFromMini(callback) {
      return subscribe(internals, 'nolt://say', ({ payload }) => callback(String(payload ?? '')));
    },

    addDraftInMain: (draft, source, opts) => handoff.addDraftInMain(internals, draft, source, opts),
    onAddDraftFromMini: (handler) => handoff.onAddDraftFromMini(internals, handler, options.checkDraft),

    async removeInMain(kind, id) {
      await internals.emit('nolt://remove-item', { kind, id });
    },
    onRemoveFromMini: (callback) => handoff.onRemoveFromMini(internals, callback),

    async relayPrefs(record) {
      await internals.emit('nolt://prefs-saved', record);
    },
    onPrefsRelayed(callback) {
      return subscribe(internals, 'nolt://prefs-saved', ({ payload, source }) => {
        if (source === 'main' && internals.label !== 'main') callback(payload);
      });
    },
    async prefsChangeInMain(partial) {
      await internals.emitTo('main', 'nolt://prefs-change', partial);
    },
    onPrefsChangeFromMini(callback) {
      return subscribe(internals, 'nolt://prefs-change', ({ payload, source }) => {
        if (source === 'mini') callback(payload);
      });
    },

    async openExternal(address) {
      await invoke('plugin:opener|open_url', { url: normalizeAddress(address) });
    },

    async syncNativeReminders(items) {
      if (!nativeOn() || items.length === 0) return;
      await nativeCall('sync_reminders', { items });
    },
    async setNativeQuietHours(quiet) {
      if (!nativeOn()) return;
      await nativeCall('set_quiet_hours', { quiet });
    },
    async drainNativeActions() {
      if (!nativeOn()) return { actions: [] };
      const drained = (await nativeCall('drain_native_actions', {}, { actions: [] })) as { actions?: unknown[] } | null;
      return { actions: Array.isArray(drained?.actions) ? drained.actions : [] };
    },
    exactAlarm: {
      async status() {
        const off = { supported: false, canSchedule: false };
        if (!phone) return off;
        const status = (await nativeCall('exact_alarm_status', {}, off)) as typeof off | null;
        return status ?? off;
      },
      async openSettings() {
        if (!phone) return;
        await nativeCall('open_exact_alarm_settings', {});
      },
    },
  };
  return bridge;
}
