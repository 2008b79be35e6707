// `platform` in a plain browser, for development and demonstration: the same members as the
// shell bridge, touching no host. It logs what the host would have done, answers with fixed
// values and plays the mini hand-off inside one tab.
import { windowKindOf } from './env';
import type { Capabilities, DraftPayload, DraftSourcePayload, Platform } from './types';

export const MOCK_KIND = 'mock';
export const SAY_KEY = 'nolt:say';

const capabilities: Capabilities = Object.freeze({
  tray: false,
  hotkey: false,
  autostart: false,
  updater: false,
  mini: false,
  localAi: false,
  nativeReminders: false,
});

const never = () => () => undefined;

function isMiniHash(): boolean {
  return typeof window !== 'undefined' && windowKindOf(window.location.hash) === 'mini';
}

/** What the hand-off inside one tab needs of the page's schedule store. */
export interface MockSchedule {
  todos: readonly { id: string }[];
  addDraft(draft: never, source: never): string;
  updateTodo(id: string, patch: Record<string, unknown>): unknown;
  deleteTodo(id: string): unknown;
  deleteEvent(id: string): unknown;
}

let pageSchedule: (() => MockSchedule) | null = null;

/**
 * The page hands in its schedule store when it starts: in a plain browser the mini page and the
 * main page are one tab, so new items from the mini bar go straight into that store. Returns the
 * call that takes it back.
 */
export function serveMockSchedule(schedule: () => MockSchedule): () => void {
  pageSchedule = schedule;
  return () => {
    if (pageSchedule === schedule) pageSchedule = null;
  };
}

function scheduleOfPage(): MockSchedule {
  if (!pageSchedule) throw new Error('日程模块不在这一版里');
  return pageSchedule();
}

async function showMain(): Promise<void> {
  if (!isMiniHash()) return;
  const { pathname, search } = window.location;
  window.history.replaceState(null, '', pathname + search);
  window.location.reload();
}

export const browserMockBridge: Platform = {
  kind: MOCK_KIND,
  capabilities,

  async notify(title, body) {
    console.log('[mock notify]', title, body);
  },
  async notifyReminder(item) {
    console.log('[mock notifyReminder]', item.title, item.body, item.intrusive ? '(intrusive)' : '(quiet)');
  },
  async scheduleFocusToast() {
    return false;
  },
  async cancelFocusToast() {},
  async processMemoryMb() {
    return 0;
  },
  async getActiveHotkey() {
    return 'Alt+Space';
  },
  async applyHotkey(combination) {
    console.log('[mock hotkey]', combination);
    return combination;
  },
  async setTrayToday(items) {
    console.log('[mock setTrayToday]', items);
  },
  async setTrayCare(text, count) {
    console.log('[mock setTrayCare]', text, count);
  },
  onReminderAction: never,
  onOpenSettings: never,
  onPauseReminders: never,
  onQuitRequested: never,
  onMiniToggled: never,
  localAi: {
    async status() {
      return { runtime_ready: false, model_ready: false, running: false, base_url: '' };
    },
    async install() {
      console.log('[mock localAi.install]');
    },
    async pickModel() {
      return null;
    },
    async useModel() {
      throw new Error('浏览器模式没有离线引擎');
    },
    onProgress: never,
    async start(): Promise<string> {
      throw new Error('浏览器模式没有离线引擎');
    },
    async stop() {},
  },
  async checkUpdate() {
    return 'unavailable';
  },
  async setAutostart(on) {
    console.log('[mock autostart]', on);
  },
  async isAutostartEnabled() {
    return undefined;
  },
  async hideWindow() {
    console.log('[mock hideWindow]');
  },
  showMain,
  async setMiniPos(pos) {
    console.log('[mock setMiniPos]', pos);
  },
  async sayInMain(text) {
    try {
      window.sessionStorage.setItem(SAY_KEY, text);
    } catch {
      // storage disabled or full: the sentence is lost, like a closed main window
    }
    await showMain();
  },
  onSayFromMini(callback) {
    let text: string | null = null;
    try {
      text = window.sessionStorage.getItem(SAY_KEY);
      window.sessionStorage.removeItem(SAY_KEY);
    } catch {
      text = null;
    }
    if (text === null) return () => undefined;
    const pending = setTimeout(() => callback(text), 0);
    return () => clearTimeout(pending);
  },
  async addDraftInMain(draft: DraftPayload, source: DraftSourcePayload, options) {
    const store = scheduleOfPage();
    // "改一下" in the same tab changes the to-do it names, as the main window does.
    const target = options?.replaces ? store.todos.find((t) => t.id === options.replaces) : undefined;
    if (target && draft.kind === 'todo') {
      store.updateTodo(target.id, typeof draft.dueAt === 'string' ? { title: draft.title, dueAt: draft.dueAt } : { title: draft.title });
      return target.id;
    }
    return store.addDraft(draft as never, source as never);
  },
  onAddDraftFromMini: never,
  async removeInMain(kind, id) {
    const store = scheduleOfPage();
    if (kind === 'todo') store.deleteTodo(id);
    else store.deleteEvent(id);
  },
  onRemoveFromMini: never,
  // One page in a plain browser: it writes its own preferences and has no other window to tell.
  async relayPrefs() {},
  onPrefsRelayed: never,
  async prefsChangeInMain() {},
  onPrefsChangeFromMini: never,
  async openExternal(address) {
    window.open(address, '_blank');
  },
  async syncNativeReminders() {},
  async setNativeQuietHours() {},
  async drainNativeActions() {
    return { actions: [] };
  },
  exactAlarm: {
    async status() {
      return { supported: false, canSchedule: false };
    },
    async openSettings() {},
  },
};
