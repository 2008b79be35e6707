// The focus timer: at most one session at a time (a pomodoro or a stopwatch), ended by the user,
// by its planned end, or by a gap in its heartbeat that means the computer slept or the program
// was gone. Ends are computed from timestamps, never from counting ticks, so a slowed timer only
// delays when an end is noticed, not where it lies. Three kv documents: "focusRecords",
// "focusActive" (the running session's heartbeat, saved at most every 30 s) and "focusBreakAt".
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { nowMs } from '../schedule/clock';
import { createIdSource } from '../schedule/ids';
import { refusedBeforeRead, storedList, storedObject } from '../storage/documents';
import { registerStoreFlush } from '../storage/flushStores';
import type { KvEntry, KvRepo } from '../storage/kvRepo';
import { openRepo } from '../storage/openRepo';
import { serialWriter } from '../storage/serialWriter';
import { pushToast } from '../undo/toasts';
import {
  ABANDONED_TEXT,
  BREAK_OVER_HOLD_MS,
  BREAK_OVER_TEXT,
  breakRemainingMs,
  focusEndText,
  HEARTBEAT_SAVE_MS,
  MIN_RECORDED_MS,
  pausedTotalMs,
  POMODORO_MIN,
  RECORD_REMOVED_TEXT,
  SLEEP_GAP_HIDDEN_MS,
  SLEEP_GAP_VISIBLE_MS,
  TICK_MS,
  TOO_SHORT_TEXT,
  type ActiveFocus,
  type FocusEndedBy,
  type FocusMode,
  type FocusRecord,
} from './focusRecords';

export * from './focusRecords';

export const FOCUS_LABEL = '专注';

export interface FocusStartOptions {
  mode: FocusMode;
  plannedMin?: number;
  byUser?: boolean;
  todoId?: string;
}

export type FocusEndResult = null | { recorded: false; text: string } | { recorded: true; record: FocusRecord };

export interface FocusToastHooks {
  scheduleFocusDoneToast(atMs: number): void;
  cancelFocusDoneToast(): void;
}

export type FocusRecordHook = (record: FocusRecord, ended: ActiveFocus) => void;

/** What the application root installs: the record hook and the done-notification hooks. */
export interface FocusHooks {
  record: FocusRecordHook | null;
  toast: FocusToastHooks | null;
}

interface FocusDocuments {
  records?: FocusRecord[];
  active?: ActiveFocus | null;
  breakAt?: number | null;
}

export interface FocusState {
  records: FocusRecord[];
  active: ActiveFocus | null;
  breakAt: number | null;
  hydrated: boolean;
  /** The read failed: nothing is saved until the page is loaded again. */
  readOnly: boolean;

  hydrate(): Promise<void>;
  start(options: FocusStartOptions, now?: number): boolean;
  tick(now?: number, visible?: boolean): FocusEndResult;
  stop(now?: number): FocusEndResult;
  pause(now?: number): boolean;
  resume(now?: number): boolean;
  abandon(now?: number): void;
  skipBreak(): void;
  linkTodo(todoId: string | null): boolean;
  remove(recordId: string): void;
  applySync(records: FocusRecord[]): Promise<void>;
  /** Saves records, the running session and the break now, and waits for it. */
  flushFocus(): Promise<void>;
  /** Resolves once every save queued so far has finished. */
  writesSettled(): Promise<void>;
}

export type FocusStore = UseBoundStore<StoreApi<FocusState>>;

export interface FocusDeps {
  repo: () => Promise<KvRepo>;
  hooks: FocusHooks;
  /** Whether the page is shown; a hidden page's timers may be slowed, so its sleep gap is longer. */
  visible: () => boolean;
}

export function pageVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState === 'visible';
}

function iso(ms: number): string {
  return new Date(ms).toISOString();
}

export function createFocusStore(deps: FocusDeps): FocusStore {
  const ids = createIdSource('f');
  let hydrating: Promise<void> | null = null;
  /** When the running session's heartbeat was last saved (0: not since it started). */
  let heartbeatSavedAt = 0;

  return create<FocusState>()((set, get) => {
    // One save writes its documents in one all-or-nothing call: a crash can never leave an
    // ended session in "focusActive" beside its record in "focusRecords".
    const writer = serialWriter(async (docs: FocusDocuments, hydrated: boolean) => {
      if (!hydrated) return refusedBeforeRead('focus');
      const entries: KvEntry[] = [];
      if (docs.records !== undefined) entries.push(['focusRecords', docs.records]);
      if (docs.active !== undefined) entries.push(['focusActive', docs.active]);
      if (docs.breakAt !== undefined) entries.push(['focusBreakAt', docs.breakAt]);
      try {
        await (await deps.repo()).setMany(entries);
      } catch (error) {
        console.error('[focus] 保存失败', error);
        throw error;
      }
    }, FOCUS_LABEL);

    const write = (docs: FocusDocuments) => writer.run(docs, get().hydrated);
    const save = (docs: FocusDocuments) => void write(docs).catch(() => undefined);

    const scheduleDone = (atMs: number) => deps.hooks.toast?.scheduleFocusDoneToast(atMs);
    const cancelDone = () => deps.hooks.toast?.cancelFocusDoneToast();

    function finishFocus(endedBy: FocusEndedBy, at: number): FocusEndResult {
      const session = get().active;
      if (!session) return null;
      const end = session.pausedAt !== null ? Math.min(at, session.pausedAt) : at;
      const effective = end - session.startAt - session.pausedMs;
      set({ active: null });
      heartbeatSavedAt = 0;

      if (effective < MIN_RECORDED_MS) {
        cancelDone();
        save({ active: null });
        pushToast({ text: TOO_SHORT_TEXT, icon: 'bell', ttl: 8000 });
        return { recorded: false, text: TOO_SHORT_TEXT };
      }

      const record: FocusRecord = {
        id: ids.next(),
        startAt: iso(session.startAt),
        endAt: iso(end),
        endedBy,
        mode: session.mode,
        pausedMs: session.pausedMs,
      };
      if (session.todoId) record.todoId = session.todoId;
      const records = [record, ...get().records];
      const startsBreak = endedBy === 'done' && session.mode === 'pomodoro';
      set(startsBreak ? { records, breakAt: end } : { records });
      save(startsBreak ? { records, active: null, breakAt: end } : { records, active: null });

      // The hook sees whether the host still holds a done notification for this session. A
      // pomodoro that ran to its end keeps the host's notification: the host may not have shown
      // it yet, and cancelling now would void it.
      deps.hooks.record?.(record, session);
      if (endedBy !== 'done') cancelDone();

      pushToast({
        text: focusEndText(record),
        icon: 'bell',
        ttl: 12000,
        actions: [{ label: '删掉这条', onAction: () => get().remove(record.id) }],
      });
      return { recorded: true, record };
    }

    function setActive(active: ActiveFocus, now: number): void {
      set({ active });
      heartbeatSavedAt = now;
      save({ active });
    }

    return {
      records: [],
      active: null,
      breakAt: null,
      hydrated: false,
      readOnly: false,

      hydrate() {
        if (get().hydrated || get().readOnly) return Promise.resolve();
        hydrating ??= (async () => {
          let repo: KvRepo;
          let records: FocusRecord[];
          let stored: Partial<ActiveFocus> | null;
          let storedBreak: unknown;
          try {
            repo = await deps.repo();
            records = storedList<FocusRecord>(await repo.get('focusRecords'), 'focusRecords');
            stored = storedObject<Partial<ActiveFocus>>(await repo.get('focusActive'), 'focusActive');
            storedBreak = await repo.get('focusBreakAt');
          } catch (error) {
            console.error('[focus] 读取失败,本次进入只读', error);
            set({ readOnly: true });
            return;
          }
          ids.reserve(records.map((r) => r?.id));
          const now = nowMs();
          const breakAt = typeof storedBreak === 'number' && breakRemainingMs(storedBreak, now) > 0 ? storedBreak : null;
          set({ records, breakAt, hydrated: true });
          if (breakAt !== storedBreak) save({ breakAt });

          if (!stored) return;
          if (typeof stored.lastTick === 'number' && typeof stored.startAt === 'number') {
            // A session never survives a restart: its record reaches its last saved heartbeat.
            set({ active: { ...stored, pausedAt: stored.pausedAt ?? null, pausedMs: stored.pausedMs ?? 0 } as ActiveFocus });
            finishFocus('lost', stored.lastTick);
          } else {
            console.warn('[focus] 上次那段没有 lastTick,不写 lost 记录(不编结束时刻)');
            await repo.set('focusActive', null).catch((error: unknown) => console.error('[focus] 保存失败', error));
          }
        })().finally(() => {
          hydrating = null;
        });
        return hydrating;
      },

      start(options, now = nowMs()) {
        if (get().active) return false;
        const pomodoro = options.mode === 'pomodoro';
        const active: ActiveFocus = {
          startAt: now,
          lastTick: now,
          mode: options.mode,
          plannedMs: pomodoro ? Math.max(1, options.plannedMin ?? POMODORO_MIN) * 60_000 : null,
          byUser: options.byUser ?? true,
          pausedAt: null,
          pausedMs: 0,
        };
        if (options.todoId) active.todoId = options.todoId;
        const endsBreak = get().breakAt !== null;
        set(endsBreak ? { active, breakAt: null } : { active });
        heartbeatSavedAt = now;
        save(endsBreak ? { active, breakAt: null } : { active });
        if (pomodoro && active.byUser) scheduleDone(now + active.plannedMs!);
        return true;
      },

      tick(now = nowMs(), visible = deps.visible()) {
        const { breakAt } = get();
        if (breakAt !== null && breakRemainingMs(breakAt, now) === 0) {
          set({ breakAt: null });
          save({ breakAt: null });
          pushToast({
            text: BREAK_OVER_TEXT,
            icon: 'bell',
            holdMs: BREAK_OVER_HOLD_MS,
            actions: [{ label: '开始下一个', onAction: () => void get().start({ mode: 'pomodoro', plannedMin: POMODORO_MIN }) }],
          });
        }
        const active = get().active;
        if (!active) return null;
        if (now - active.lastTick > (visible ? SLEEP_GAP_VISIBLE_MS : SLEEP_GAP_HIDDEN_MS)) {
          return finishFocus('sleep', active.lastTick);
        }
        if (active.plannedMs !== null && now - active.startAt - pausedTotalMs(active, now) >= active.plannedMs) {
          return finishFocus('done', active.startAt + active.plannedMs + active.pausedMs);
        }
        const next = { ...active, lastTick: now };
        set({ active: next });
        if (now - heartbeatSavedAt >= HEARTBEAT_SAVE_MS) {
          heartbeatSavedAt = now;
          save({ active: next });
        }
        return null;
      },

      stop(now = nowMs()) {
        return finishFocus('stopped', now);
      },

      pause(now = nowMs()) {
        const active = get().active;
        if (!active || active.pausedAt !== null) return false;
        const paused = { ...active, pausedAt: now };
        set({ active: paused });
        save({ active: paused });
        cancelDone();
        return true;
      },

      resume(now = nowMs()) {
        const active = get().active;
        if (!active || active.pausedAt === null) return false;
        const pausedMs = active.pausedMs + Math.max(0, now - active.pausedAt);
        // The pause must not read as sleep.
        const resumed = { ...active, pausedMs, pausedAt: null, lastTick: now };
        setActive(resumed, now);
        if (resumed.plannedMs !== null && resumed.byUser) {
          const remaining = resumed.plannedMs - (now - resumed.startAt - pausedMs);
          if (remaining > 0) scheduleDone(now + remaining);
        }
        return true;
      },

      abandon(now = nowMs()) {
        const abandoned = get().active;
        if (!abandoned) return;
        set({ active: null });
        heartbeatSavedAt = 0;
        cancelDone();
        save({ active: null });
        pushToast({
          text: ABANDONED_TEXT,
          icon: 'undo',
          ttl: 12000,
          actions: [
            {
              label: '撤销',
              undo: true,
              onAction: () => {
                if (get().active) return;
                set({ active: abandoned });
                finishFocus('stopped', now);
              },
            },
          ],
        });
      },

      skipBreak() {
        if (get().breakAt === null) return;
        set({ breakAt: null });
        save({ breakAt: null });
      },

      linkTodo(todoId) {
        const active = get().active;
        if (!active) return false;
        const linked = { ...active };
        if (todoId) linked.todoId = todoId;
        else delete linked.todoId;
        set({ active: linked });
        save({ active: linked });
        return true;
      },

      remove(recordId) {
        const record = get().records.find((r) => r.id === recordId);
        if (!record) return;
        const records = get().records.filter((r) => r.id !== recordId);
        set({ records });
        save({ records });
        pushToast({
          text: RECORD_REMOVED_TEXT,
          icon: 'undo',
          actions: [
            {
              label: '撤销',
              undo: true,
              onAction: () => {
                if (get().records.some((r) => r.id === recordId)) return;
                ids.reserve([recordId]);
                const back = [record, ...get().records];
                set({ records: back });
                save({ records: back });
              },
            },
          ],
        });
      },

      async applySync(records) {
        ids.reserve(records.map((r) => r?.id));
        set({ records });
        await write({ records });
      },

      async flushFocus() {
        if (!get().hydrated) throw new Error(get().readOnly ? '专注记录读取失败,这次不会保存' : '专注记录还没读完,这次没有保存');
        const { records, active, breakAt } = get();
        await write({ records, active, breakAt });
      },

      writesSettled() {
        return writer.settled();
      },
    };
  });
}

const rootHooks: FocusHooks = { record: null, toast: null };

/** The focus timer of this page. */
export const useFocus = createFocusStore({ repo: openRepo, hooks: rootHooks, visible: pageVisible });

export function setFocusRecordHook(hook: FocusRecordHook | null): void {
  rootHooks.record = hook;
}

export function setFocusToastHooks(hooks: FocusToastHooks | null): void {
  rootHooks.toast = hooks;
}

let tickerTimer: ReturnType<typeof setInterval> | null = null;

/** Ticks the focus store every interval; a second call replaces the first. Gives the stop function. */
export function startFocusTicker(intervalMs = TICK_MS, store: FocusStore = useFocus): () => void {
  if (tickerTimer !== null) clearInterval(tickerTimer);
  const timer = setInterval(() => void store.getState().tick(), intervalMs);
  tickerTimer = timer;
  return () => {
    clearInterval(timer);
    if (tickerTimer === timer) tickerTimer = null;
  };
}

export function flushFocus(): Promise<void> {
  return useFocus.getState().flushFocus();
}

registerStoreFlush('focus', flushFocus);
