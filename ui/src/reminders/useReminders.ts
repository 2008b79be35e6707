// The running reminder service of the main window: the store `useReminders` (today's items, the
// care settings, the pause and the user's actions on reminders), the one engine started by
// `startReminders`, the in-app toasts and tray badge of what rang, the tray's list of today's events
// and the bridge to multi-device sync. Every other window keeps the store's defaults.
import { create } from 'zustand';

import { platform } from '../platform';
import { usePrefs } from '../prefs';
import { nowMs } from '../schedule/clock';
import { dayKey, isDoneOn, occurrencesOn, setDefaultLead } from '../schedule/records';
import { useSchedule } from '../schedule/useSchedule';
import type { KvRepo } from '../storage/kvRepo';
import { openRepo } from '../storage/openRepo';
import { clearWriteFailure, reportWriteFailure } from '../storage/writeFailure';
import { holdWrites, releaseWrites } from '../storage/writeGate';
import { pushToast } from '../undo/toasts';
import { track } from '../usage/telemetry';
import { buildEveningReview, buildMorningBrief } from './brief';
import { briefShown } from './briefEvents';
import { careFromStored, pauseFromStored, planFromStored } from './care';
import { CARE_KINDS, effectiveFireAt, lateText, ReminderScheduler, TICK_MS } from './engine';
import { createSittingCounter } from './sitting';
import { eventsCarriedInOf, eventsTodayOf, todosTodayOf } from './sources';
import { atClock, clockText, daysBefore } from './time';
import { CARE_DEFAULTS } from './types';
import type { CareSettings, ReminderItem, ReminderKind, ReminderSchedulerDeps, ReminderSyncRecord } from './types';
import { nextWakeAt } from './wake';
import { createWeatherClient, WEATHER_FORECAST_BASE, WEATHER_SEARCH_BASE } from './weather';

export const CARE_KEY = 'care';
export const PAUSE_KEY = 'reminderPause';
export const planKey = (day: string): string => `reminders:${day}`;

const MINUTE = 60_000;
const TYPING_MS = 2000;
/** The weather line is fetched this long before the brief, so the brief carries today's line. */
const WEATHER_AHEAD_MS = 10 * MINUTE;
const PAST_DUE_WAKE_MS = 50;

export interface RemindersState {
  items: ReminderItem[];
  care: CareSettings;
  pausedUntil: number;
  hydrated: boolean;

  hydrate(): Promise<void>;
  setCare(patch: Partial<CareSettings>): void;
  done(id: string): void;
  dismiss(id: string, note?: string): void;
  restore(id: string): boolean;
  opened(id: string): void;
  skipOnce(id: string): void;
  snooze(id: string, minutes?: number, silent?: boolean): number | null;
  pause(minutes?: number): void;
  resume(): void;
  refresh(): void;
}

// ---------------------------------------------------------------------------------------------
// Module state: one service per page.

let reminderScheduler: ReminderScheduler | null = null;
let starting: Promise<void> | null = null;
const dayPlanCache = new Map<string, ReminderItem[]>();
let reminderOverlay: ((item: ReminderItem) => ReminderItem) | null = null;
let lastKeyDownAt = Number.NEGATIVE_INFINITY;
let careBadgeCount = 0;
/** Day whose events the tray lists; a new day sends the list again. */
let trayDay = '';
/** Day on which the weather was fetched ahead of the brief. */
let weatherAheadDay = '';
let wakeTimer: ReturnType<typeof setTimeout> | null = null;
let stopService: (() => void)[] = [];

const foreground = (): boolean =>
  typeof document !== 'undefined' && document.visibilityState === 'visible' && document.hasFocus();
const sitting = createSittingCounter(foreground);

const isTyping = (): boolean => nowMs() - lastKeyDownAt < TYPING_MS;

/** Foreground minutes counted towards the sitting prompt. */
export const sittingMinutes = (): number => sitting.sittingMinutes();

const weather = createWeatherClient({
  searchBase: WEATHER_SEARCH_BASE,
  forecastBase: WEATHER_FORECAST_BASE,
  repo: openRepo,
  careCity: () => useReminders.getState().care.city,
  now: nowMs,
});
export const fetchWeatherLine = (city: string): Promise<string> => weather.fetchWeatherLine(city);
export const cachedWeatherLine = (): string => weather.cachedWeatherLine();

/** Writes one document without waiting; a failed write of a labelled one raises the write-failure notice. */
function writeKv(key: string, value: unknown, label?: string): void {
  void openRepo()
    .then((repo) => repo.set(key, value))
    .then(
      () => {
        if (label) clearWriteFailure(label);
      },
      (error: unknown) => {
        if (label) reportWriteFailure(label, error);
        else console.error(`[reminders] ${key} 没写进去`, error);
      },
    );
}

const CARE_LABEL = '提醒设置';
const PAUSE_LABEL = '提醒暂停';

async function readOr<T>(repo: KvRepo, key: string, read: (stored: unknown) => T, what: string): Promise<T> {
  try {
    return read(await repo.get(key));
  } catch (error) {
    console.error(`[reminders] ${what}读不出来,这次按默认处理`, error);
    return read(null);
  }
}

// ---------------------------------------------------------------------------------------------
// The store

function findItem(id: string): ReminderItem | undefined {
  return reminderScheduler?.items.find((item) => item.id === id);
}

/** Usage event of the user acting on a reminder; nothing for an unknown id. */
function trackInteraction(id: string, action: 'done' | 'open' | 'skip' | 'snooze'): void {
  const item = findItem(id);
  if (!item) return;
  const delay = item.firedAt !== undefined ? Math.floor((nowMs() - item.firedAt) / 1000) : -1;
  track('reminder_interacted', { kind: item.kind, action, delay });
}

/** The confirmation of a snooze: "in N minutes" when it is that, else the clock time it moved to. */
export function snoozeToastText(until: number, mins: number, now: number = nowMs()): string {
  return Math.abs(until - (now + mins * MINUTE)) <= MINUTE ? `好,${mins} 分钟后再提醒你` : `好,推到 ${clockText(until)}`;
}

export const useReminders = create<RemindersState>()((set, get) => ({
  items: [],
  care: { ...CARE_DEFAULTS },
  pausedUntil: 0,
  hydrated: false,

  async hydrate() {
    const repo = await openRepo();
    const care = await readOr(repo, CARE_KEY, careFromStored, '提醒设置');
    set({ care, hydrated: true });
  },

  setCare(patch) {
    const before = get().care;
    const care = { ...before, ...patch };
    set({ care });
    writeKv(CARE_KEY, care, CARE_LABEL);
    if ('city' in patch) void fetchWeatherLine(care.city ?? '');
    if (platform.capabilities.nativeReminders && (care.quietStart !== before.quietStart || care.quietEnd !== before.quietEnd)) {
      void sendNativeQuietHours(care);
    }
    reminderScheduler?.rebuild();
    get().refresh();
  },

  done(id) {
    trackInteraction(id, 'done');
    reminderScheduler?.done(id);
    const item = findItem(id);
    const schedule = useSchedule.getState();
    if (item?.refId !== undefined && item.kind === 'todo') {
      const todo = schedule.todos.find((t) => t.id === item.refId);
      if (todo && !todo.done) schedule.toggleTodo(todo.id);
    } else if (item?.refId !== undefined && item.kind === 'event') {
      const event = schedule.events.find((e) => e.id === item.refId);
      const day = item.at ?? item.fireAt;
      if (event && !isDoneOn(event, day)) schedule.toggleEventDone(event.id, day);
    }
    get().refresh();
  },

  dismiss(id, note) {
    reminderScheduler?.dismiss(id, note);
    get().refresh();
  },

  restore(id) {
    const restored = reminderScheduler?.restore(id) ?? false;
    get().refresh();
    return restored;
  },

  opened(id) {
    trackInteraction(id, 'open');
  },

  skipOnce(id) {
    trackInteraction(id, 'skip');
    reminderScheduler?.skipOnce(id);
    get().refresh();
    pushToast({
      text: '这一次不提醒了 —— 规则没变',
      icon: 'check',
      actions: [
        {
          label: '撤销',
          undo: true,
          onAction: () => {
            if (!get().restore(id)) pushToast({ text: '这条已经不在可撤销的状态了', icon: 'bell' });
          },
        },
      ],
    });
  },

  snooze(id, minutes, silent) {
    trackInteraction(id, 'snooze');
    const mins = minutes ?? reminderScheduler?.nextSnoozeMinutes(id) ?? 10;
    const result = reminderScheduler ? reminderScheduler.snooze(id, mins) : null;
    get().refresh();
    if (silent) return result;
    const item = findItem(id);
    if (item?.state === 'snoozed' && item.snoozeUntil !== undefined) {
      pushToast({ text: snoozeToastText(item.snoozeUntil, result ?? mins), icon: 'check' });
    } else {
      pushToast({ text: item?.note ?? '这条今天不再提醒了', icon: 'bell' });
    }
    return result;
  },

  pause(minutes = 60) {
    reminderScheduler?.pause(minutes);
    get().refresh();
    const until = nowMs() + minutes * MINUTE;
    writeKv(PAUSE_KEY, until, PAUSE_LABEL);
    pushToast({ text: `提醒已暂停,${clockText(until)} 恢复`, icon: 'bell' });
  },

  resume() {
    reminderScheduler?.resume();
    get().refresh();
    writeKv(PAUSE_KEY, 0, PAUSE_LABEL);
  },

  refresh() {
    set({ items: reminderScheduler?.list() ?? [], pausedUntil: reminderScheduler?.pausedUntilAt() ?? 0 });
  },
}));

// ---------------------------------------------------------------------------------------------
// What rang, shown inside the app

function isIntrusive(kind: ReminderKind): boolean {
  return kind === 'event' && usePrefs.getState().focusOnDue;
}

function showInApp(item: ReminderItem): void {
  const store = useReminders.getState();
  if (item.state === 'fired') {
    track('reminder_fired', { kind: item.kind, late: item.lateMin ?? 0, held: item.heldBy ?? 'no' });
  }
  if (CARE_KINDS.has(item.kind)) {
    careBadgeCount += 1;
    void platform.setTrayCare(item.title, careBadgeCount);
    // A toast never interrupts typing; the badge on the tray is enough.
    if (isTyping()) return;
    pushToast({ text: item.title, icon: 'bell', ttl: 6000 });
    store.refresh();
    return;
  }
  const badge = lateText(item);
  const text = item.note && !badge ? `${item.title}(${item.note})` : item.title;
  const actions =
    item.state !== 'fired'
      ? undefined
      : item.kind === 'event'
        ? [
            { label: '完成', onAction: () => useReminders.getState().done(item.id) },
            {
              label: `稍后 ${reminderScheduler?.nextSnoozeMinutes(item.id) ?? 10} 分钟`,
              onAction: () => void useReminders.getState().snooze(item.id),
            },
            {
              label: '打开',
              onAction: () => {
                useReminders.getState().opened(item.id);
                usePrefs.getState().setView('today');
              },
            },
          ]
        : item.kind === 'todo'
          ? [
              { label: '勾掉', onAction: () => useReminders.getState().done(item.id) },
              {
                label: '顺延到明天',
                onAction: () => {
                  useReminders.getState().dismiss(item.id, '顺延到明天');
                  if (item.refId !== undefined) useSchedule.getState().postponeTodo(item.refId, '提醒里顺延的');
                },
              },
            ]
          : undefined;
  pushToast({ text, icon: 'bell', ttl: 8000, ...(actions ? { actions } : {}), ...(badge ? { badge } : {}) });
  store.refresh();
}

function briefNow() {
  const { events, todos } = useSchedule.getState();
  return buildMorningBrief(usePrefs.getState().nickname, events, todos, cachedWeatherLine());
}

function onBrief(kind: 'daily_brief' | 'daily_review'): void {
  const { care } = useReminders.getState();
  if (kind === 'daily_brief') {
    track('brief_shown', { kind });
    briefShown('morning', care.briefTime);
    pushToast({ text: briefNow().title, icon: 'bell', ttl: 9000 });
    return;
  }
  briefShown('review', care.reviewTime);
  const { events, todos } = useSchedule.getState();
  const { text, undone } = buildEveningReview(events, todos);
  pushToast({
    text,
    icon: 'bell',
    ttl: 9000,
    ...(undone > 0
      ? {
          actionLabel: '全部顺延',
          onAction: () => {
            const postponed = useSchedule.getState().postponeAllUndone();
            track('review_confirmed', { postponed, undone });
          },
        }
      : { actionLabel: '知道了', onAction: () => track('review_confirmed', { postponed: 0, undone: 0 }) }),
  });
}

// ---------------------------------------------------------------------------------------------
// Tray and wake

/** "HH:mm <title>" of the first three of today's events; to-dos are not listed. */
export function trayTodayList(now: number = nowMs()): string[] {
  return occurrencesOn(useSchedule.getState().events, dayKey(now))
    .slice(0, 3)
    .map((o) => `${clockText(Date.parse(o.startAt))} ${o.event.title}`);
}

function sendTrayToday(): void {
  const now = nowMs();
  trayDay = dayKey(now);
  void platform.setTrayToday(trayTodayList(now)).catch((error: unknown) => console.warn('[reminders] 托盘的今日列表没送到', error));
}

/** Fetches the day's weather line a little before the brief, once a day. */
function weatherAhead(t: number): number | undefined {
  const { care } = useReminders.getState();
  if (!care.brief || care.city.trim() === '') return undefined;
  const at = atClock(t, care.briefTime) - WEATHER_AHEAD_MS;
  const day = dayKey(t);
  if (weatherAheadDay === day) return undefined;
  if (t < at) return at;
  weatherAheadDay = day;
  void fetchWeatherLine(care.city);
  return undefined;
}

/** Arms one timer for the next moment the plan changes by itself. */
function armWake(): void {
  const engine = reminderScheduler;
  if (!engine || !engine.timer) return;
  const t = nowMs();
  const ahead = weatherAhead(t);
  const at = nextWakeAt(engine.items, t, {
    pausedUntil: engine.pausedUntil,
    quietEnd: useReminders.getState().care.quietEnd,
    extra: ahead === undefined ? [] : [ahead],
  });
  if (wakeTimer !== null) clearTimeout(wakeTimer);
  // An item due already waits a moment, so a plan that somehow stays due cannot spin.
  wakeTimer = setTimeout(wake, at <= t ? PAST_DUE_WAKE_MS : at - nowMs());
}

function wake(): void {
  wakeTimer = null;
  reminderScheduler?.tick();
  useReminders.getState().refresh();
  armWake();
}

// ---------------------------------------------------------------------------------------------
// Start

function recentDayKeys(now: number): string[] {
  return [0, 1, 2, 3].map((n) => dayKey(daysBefore(now, n)));
}

const NATIVE_STATES = new Set(['pending', 'fired', 'snoozed', 'quiet_held']);

export interface NativeReminder {
  id: string;
  kind: 'care' | 'brief' | 'review' | 'event' | 'todo';
  title: string;
  body: string;
  dueAt: string;
  intrusive: boolean;
}

export function toNativeReminder(item: ReminderItem): NativeReminder {
  const kind =
    item.kind === 'care_water' || item.kind === 'care_sit'
      ? 'care'
      : item.kind === 'daily_brief'
        ? 'brief'
        : item.kind === 'daily_review'
          ? 'review'
          : item.kind;
  return {
    id: item.id,
    kind,
    title: item.title,
    body: item.note || item.location || '',
    dueAt: new Date(effectiveFireAt(item)).toISOString(),
    intrusive: isIntrusive(item.kind),
  };
}

function sendNativeQuietHours(care: CareSettings): Promise<void> {
  return platform.setNativeQuietHours({ start: care.quietStart || null, end: care.quietEnd || null });
}

function engineDeps(): ReminderSchedulerDeps {
  const native = platform.capabilities.nativeReminders;
  return {
    now: () => {
      const t = nowMs();
      sitting.sampleSitting(t);
      return t;
    },
    notify: (title, body, meta) => {
      if (meta) {
        void platform.notifyReminder({ id: meta.id, kind: meta.kind, title, body, intrusive: isIntrusive(meta.kind) });
        if (meta.kind === 'event' && usePrefs.getState().focusOnDue) void platform.showMain();
      } else {
        void platform.notify(title, body);
      }
    },
    inApp: showInApp,
    quiet: () => {
      const { care } = useReminders.getState();
      return { start: care.quietStart, end: care.quietEnd, meeting: care.meeting };
    },
    eventsToday: () => eventsTodayOf(useSchedule.getState().events, nowMs()),
    eventsCarriedIn: () => eventsCarriedInOf(useSchedule.getState().events, nowMs()),
    todosToday: () => todosTodayOf(useSchedule.getState().todos, nowMs(), useReminders.getState().care.todoRemindTime),
    care: () => useReminders.getState().care,
    briefContent: briefNow,
    sittingMin: sitting.sittingMinutes,
    resetSitting: sitting.resetSitting,
    onBrief,
    load: (day) => dayPlanCache.get(day),
    save: (day, items) => {
      dayPlanCache.set(day, items);
      writeKv(planKey(day), items);
      if (native) {
        const due = items.filter((item) => NATIVE_STATES.has(item.state) && Number.isFinite(effectiveFireAt(item)));
        void platform.syncNativeReminders(due.map(toNativeReminder)).catch(() => undefined);
      }
      // After midnight the tray would still list yesterday's events.
      if (day !== trayDay && day === dayKey(nowMs())) sendTrayToday();
      armWake();
    },
    adopt: (item) => (reminderOverlay ? reminderOverlay(item) : item),
  };
}

/** Native actions taken while the page was not running (phone only). */
async function drainPhoneActions(): Promise<Array<{ id: string; verb: string; at?: number }>> {
  const later: Array<{ id: string; verb: string; at?: number }> = [];
  holdWrites();
  try {
    for (let round = 0; round < 3; round++) {
      let drained: unknown[];
      try {
        drained = (await platform.drainNativeActions()).actions;
      } catch {
        track('native_drain_failed');
        break;
      }
      if (drained.length === 0) break;
      for (const raw of drained) {
        const action = raw as { id?: unknown; action?: unknown; verb?: unknown; at?: unknown };
        const id = String(action.id ?? '');
        const verb = String(action.action ?? action.verb ?? '');
        const at = typeof action.at === 'number' ? action.at : undefined;
        if ((verb === 'done' || verb === 'postpone') && id.startsWith('td:')) {
          try {
            applyReminderAction(id, verb, at);
          } catch {
            track('native_action_apply_failed');
          }
        } else {
          later.push({ id, verb, at });
        }
      }
    }
  } finally {
    releaseWrites();
  }
  return later;
}

export function startReminders(): Promise<void> {
  if (reminderScheduler) return Promise.resolve();
  starting ??= boot().finally(() => {
    starting = null;
  });
  return starting;
}

async function boot(): Promise<void> {
  const repo = await openRepo();
  await useReminders.getState().hydrate();
  const now = nowMs();
  for (const day of recentDayKeys(now)) {
    if (!dayPlanCache.has(day)) dayPlanCache.set(day, await readOr(repo, planKey(day), planFromStored, `"${planKey(day)}"`));
  }
  const pausedUntil = await readOr(repo, PAUSE_KEY, pauseFromStored, '提醒暂停');
  const m = Math.ceil((pausedUntil - nowMs()) / MINUTE);

  const native = platform.capabilities.nativeReminders;
  const engine = new ReminderScheduler(engineDeps());
  reminderScheduler = engine;
  if (m > 0) engine.pause(m);

  let later: Array<{ id: string; verb: string; at?: number }> = [];
  if (native) {
    later = await drainPhoneActions();
    void sendNativeQuietHours(useReminders.getState().care).catch(() => undefined);
  }
  engine.start(TICK_MS, !native);
  for (const action of later) {
    try {
      applyReminderAction(action.id, action.verb, action.at);
    } catch {
      track('native_action_apply_failed');
    }
  }
  useReminders.getState().refresh();
  sendTrayToday();
  armWake();

  stopService.push(
    // The plan and the tray read only the events and the to-dos: moving through the calendar
    // (the anchor) or a change to the trash or the slots leaves them as they are.
    useSchedule.subscribe((next, prev) => {
      if (next.events === prev.events && next.todos === prev.todos) return;
      engine.rebuild();
      useReminders.getState().refresh();
      sendTrayToday();
    }),
  );
  stopService.push(platform.onPauseReminders(() => useReminders.getState().pause(60)));
  stopService.push(platform.onReminderAction((id, verb) => applyReminderAction(id, verb)));
  if (native && typeof document !== 'undefined') {
    const onVisible = () => {
      if (document.visibilityState === 'visible') {
        engine.tick();
        useReminders.getState().refresh();
      }
    };
    document.addEventListener('visibilitychange', onVisible);
    stopService.push(() => document.removeEventListener('visibilitychange', onVisible));
  }
  void fetchWeatherLine(useReminders.getState().care.city);
}

// ---------------------------------------------------------------------------------------------
// Other entry points

/** A reminder action from a notification (reached only on the phone). */
export function applyReminderAction(id: string, verb: string, atMs?: number): void {
  const store = useReminders.getState();
  const schedule = useSchedule.getState();
  const todoId = id.startsWith('td:') ? id.split(':')[1] : undefined;
  switch (verb) {
    case 'done': {
      const todo = todoId !== undefined ? schedule.todos.find((t) => t.id === todoId) : undefined;
      if (todo && !todo.done) schedule.toggleTodo(todo.id);
      store.done(id);
      return;
    }
    case 'snooze': {
      const minutes = atMs !== undefined ? Math.round((atMs + 10 * MINUTE - nowMs()) / MINUTE) : undefined;
      store.snooze(id, minutes, true);
      return;
    }
    case 'postpone':
      if (todoId !== undefined) schedule.postponeTodo(todoId, 'toast');
      store.dismiss(id, '已顺延到明天');
      return;
    default:
      void platform.showMain();
      usePrefs.getState().setView(id.startsWith('ev:') ? 'today' : id.startsWith('focus:') ? 'focus' : 'reminders');
  }
}

/** Dismisses every current item of an event or to-do that is neither done nor skipped. */
export function dismissRemindersFor(refId: string, note: string): void {
  const engine = reminderScheduler;
  if (!engine) return;
  for (const item of engine.list()) {
    if (item.refId === refId && item.state !== 'done' && item.state !== 'skipped') engine.dismiss(item.id, note);
  }
  useReminders.getState().refresh();
}

export function setReminderOverlay(overlay: ((item: ReminderItem) => ReminderItem) | null): void {
  reminderOverlay = overlay;
}

const SYNCED_STATES = new Set(['done', 'skipped', 'snoozed']);

export function listSyncedReminders(): ReminderSyncRecord[] {
  const out: ReminderSyncRecord[] = [];
  for (const item of reminderScheduler?.list() ?? []) {
    if ((item.kind !== 'event' && item.kind !== 'todo') || typeof item.refId !== 'string') continue;
    const record: ReminderSyncRecord = { id: item.id, kind: item.kind, refId: item.refId };
    if (SYNCED_STATES.has(item.state)) {
      record.state = item.state as 'done' | 'skipped' | 'snoozed';
      if (item.state === 'snoozed' && typeof item.snoozeUntil === 'number') record.snoozeUntil = item.snoozeUntil;
      if (item.note) record.note = item.note;
    }
    out.push(record);
  }
  return out;
}

export function applySyncedReminders(records: readonly ReminderSyncRecord[]): void {
  if (reminderScheduler && reminderScheduler.applySynced(records) > 0) useReminders.getState().refresh();
}

/** The window gained the focus: the care prompts it shows have been seen. */
export function clearCareBadge(): void {
  if (careBadgeCount === 0) return;
  careBadgeCount = 0;
  void platform.setTrayCare(null, 0);
}

// At load: new events take the care settings' reminder lead, key presses mark typing, and focusing
// the window clears the care badge.
setDefaultLead(() => useReminders.getState().care.defaultRemindMin);
if (typeof window !== 'undefined') {
  window.addEventListener(
    'keydown',
    () => {
      lastKeyDownAt = nowMs();
    },
    { capture: true, passive: true },
  );
  window.addEventListener('focus', clearCareBadge);
}

/** Tests only: stop the service and forget everything it held. */
export function resetRemindersForTests(): void {
  reminderScheduler?.stop();
  reminderScheduler = null;
  starting = null;
  for (const stop of stopService) stop();
  stopService = [];
  if (wakeTimer !== null) clearTimeout(wakeTimer);
  wakeTimer = null;
  dayPlanCache.clear();
  reminderOverlay = null;
  lastKeyDownAt = Number.NEGATIVE_INFINITY;
  careBadgeCount = 0;
  trayDay = '';
  weatherAheadDay = '';
  useReminders.setState({ items: [], care: { ...CARE_DEFAULTS }, pausedUntil: 0, hydrated: false });
}

/** Tests only: the running engine. */
export function reminderSchedulerForTests(): ReminderScheduler | null {
  return reminderScheduler;
}
