// The reminder engine: plans the day's reminders, rings each at its time, holds what comes due during
// quiet hours, a pause or a meeting and delivers it afterwards in one summary per reason, catches up
// after sleep, carries unfinished items over from earlier days and raises the sitting prompt.
// It knows nothing of stores, windows or the host: everything arrives through `deps`, and every change
// of the plan goes back through `deps.save`. The clock is read only through `deps.now`.

import { dayKey } from '../schedule/records';
import { atClock, atLocalTime, clockText, daysBefore, minuteOfDay, parseClock } from './time';
import type {
  CareSettings,
  EventToday,
  HoldReason,
  LateReason,
  ReminderItem,
  ReminderKind,
  ReminderSchedulerDeps,
  ReminderSyncRecord,
} from './types';

export type { ReminderItem, ReminderSchedulerDeps } from './types';

const MINUTE = 60_000;

/** Lateness above which an item records `lateMin` and shows a late label. */
export const LATE_MS = 2 * MINUTE;
/** A care prompt due longer ago than this is not worth showing any more. */
export const CARE_STALE_MS = 30 * MINUTE;
/** At start, pending items due at least this long ago are caught up rather than left to the tick. */
export const CATCH_UP_MS = 120_000;
/** Earlier days searched for unfinished items at start. */
export const CARRY_DAYS = 3;
/** The working window of the care prompts. */
export const CARE_FIRST_HOUR = 9;
export const CARE_LAST_HOUR = 18;
export const TICK_MS = 30_000;
/** A morning brief is never delivered at or after noon. */
const BRIEF_CUTOFF_MINUTE = 720;
/** Length assumed for an event occurrence without an end when deciding whether a meeting runs. */
const MEETING_WITHOUT_END_MS = 30 * MINUTE;

export const CARE_KINDS: ReadonlySet<ReminderKind> = new Set<ReminderKind>(['care_water', 'care_sit']);

const TITLE_BRIEF = '早安简报';
const TITLE_REVIEW = '晚间回顾';
const TITLE_WATER = '喝水,顺便起来走两步';
const TITLE_SIT = '坐了挺久了,起身活动一下';

/** Note of an item delivered by a held summary. */
export const HELD_NOTE: Readonly<Record<HoldReason, string>> = {
  meeting: '会议后补发',
  quiet: '勿扰补发',
  paused: '暂停后补发',
  carried: '昨天没送到',
};

/** Head of a held summary ("<place>有 n 条提醒"); carried items have their own head. */
export const HELD_PLACE: Readonly<Record<Exclude<HoldReason, 'carried'>, string>> = {
  meeting: '会议期间',
  quiet: '勿扰时段里',
  paused: '暂停期间',
};

const LATE_SUFFIX: Readonly<Record<LateReason, string>> = {
  wake: ' · 电脑刚唤醒',
  quiet: ' · 勿扰结束后补的',
  meeting: ' · 会议结束后补的',
  paused: ' · 暂停结束后补的',
  carried: ' · 昨天没送到',
};

/** Summary groups are delivered in this order. */
const HOLD_ORDER: readonly HoldReason[] = ['meeting', 'quiet', 'paused', 'carried'];

const NOTE_CARRIED_AWAY = '已结转到次日';
const NOTE_SOURCE_GONE = '已经不用提醒了';
const NOTE_BRIEF_TOO_LATE = '今天的简报已经过了时候';
const NOTE_NOT_CAUGHT_UP = '过了就不补了';
const NOTE_QUIET_SKIP = '勿扰时段,过了不补';
const NOTE_MEETING_SILENT = '会议中已静默';
const NOTE_SKIP_ONCE = '这次跳过';
const NOTE_NO_MORE_TODAY = '今天不再提醒';

const isCare = (item: ReminderItem): boolean => CARE_KINDS.has(item.kind);
const isDaily = (item: ReminderItem): boolean => item.kind === 'daily_brief' || item.kind === 'daily_review';

/** When the item is due: its snooze end when snoozed, else its planned time. */
export function effectiveFireAt(item: ReminderItem): number {
  return item.snoozeUntil ?? item.fireAt;
}

/**
 * When an event occurrence rings: its start less its lead (a lead of 0 rings at the start). All-day
 * events have no hour of their own: they ring on their day at the time to-dos without a time do.
 */
export function eventFireAt(e: EventToday, todoRemindTime: string): number {
  if (e.allDay) return atClock(e.startAt, todoRemindTime);
  const lead = Number.isFinite(e.remindBeforeMin) ? e.remindBeforeMin : 0;
  return e.startAt - lead * MINUTE;
}

/** Why a held item waits; an item without a (known) reason counts as held by quiet hours. */
export function heldReasonOf(item: ReminderItem): HoldReason {
  return item.heldBy !== undefined && HOLD_ORDER.includes(item.heldBy) ? item.heldBy : 'quiet';
}

/** Snooze length for the count-th snooze of an item: 10 minutes, 30 from the third on. */
export function snoozeMinutes(count: number): number {
  return count >= 3 ? 30 : 10;
}

/** Hours of the water prompts: from 9 o'clock every `everyH` hours, up to and including 18. */
export function waterHours(everyH: number): number[] {
  const rounded = Math.round(everyH);
  const step = Number.isFinite(rounded) ? Math.max(1, rounded) : 2;
  const hours: number[] = [];
  for (let h = CARE_FIRST_HOUR; h <= CARE_LAST_HOUR; h += step) hours.push(h);
  return hours;
}

/**
 * The lateness label shown with an item in toasts, notifications and the reminders page, or
 * undefined when the item rang on time. Lateness counts from when the item was due, which for a
 * snoozed item is the end of its snooze: a reminder that rings again exactly when the user asked is
 * not late.
 */
export function lateText(item: ReminderItem): string | undefined {
  const d = item.firedAt !== undefined ? item.firedAt - effectiveFireAt(item) : 0;
  if (!item.lateMin && !item.lateReason && d <= LATE_MS) return undefined;
  const suffix = item.lateReason ? (LATE_SUFFIX[item.lateReason] ?? '') : '';
  const n = item.lateMin || Math.round(d / MINUTE);
  const duration = n >= 60 ? `${Math.floor(n / 60)} 小时` : `${n} 分钟`;
  return n > 0 ? `已过 ${duration}${suffix}` : `补发${suffix}`;
}

/** An unfinished item that moves on to a later day rather than being lost. */
function isCarriable(item: ReminderItem, t: number): boolean {
  if (isCare(item) || isDaily(item)) return false;
  return item.state === 'quiet_held' || item.state === 'snoozed' || (item.state === 'pending' && item.fireAt <= t);
}

function copyList(list: readonly ReminderItem[] | null | undefined): ReminderItem[] {
  return (list ?? []).map((item) => ({ ...item }));
}

/** The holds that apply at one moment; the meeting test is worked out only when asked. */
interface HoldsAt {
  quiet: boolean;
  paused: boolean;
  meeting: () => boolean;
}

export class ReminderScheduler {
  readonly deps: ReminderSchedulerDeps;
  /** The current day's plan. */
  items: ReminderItem[] = [];
  /** Day key of `items`. */
  date = '';
  timer: ReturnType<typeof setInterval> | null = null;
  /** End of the pause in ms; 0 = no pause. */
  pausedUntil = 0;

  constructor(deps: ReminderSchedulerDeps) {
    this.deps = deps;
  }

  start(interval = TICK_MS, withTimer = true): void {
    this.rebuild();
    this.carryForward(this.deps.now());
    this.compensate();
    this.tick();
    if (withTimer) {
      this.stop();
      this.timer = setInterval(() => this.tick(), interval);
    }
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  // ---- hold tests ----

  inQuiet(t: number): boolean {
    const q = this.deps.quiet();
    const s = parseClock(q.start);
    const e = parseClock(q.end);
    const start = s.hour * 60 + s.minute;
    const end = e.hour * 60 + e.minute;
    const m = minuteOfDay(t);
    // A range that crosses midnight; equal ends mean no quiet hours at all.
    return start > end ? m >= start || m < end : m >= start && m < end;
  }

  held(t: number): boolean {
    return this.inQuiet(t) || t < this.pausedUntil;
  }

  holdReason(t: number): HoldReason {
    return this.inQuiet(t) ? 'quiet' : 'paused';
  }

  inMeeting(t: number): boolean {
    if (!this.deps.quiet().meeting) return false;
    // An all-day entry spans the whole day; it is not a meeting that should silence anything.
    const runs = (e: EventToday) => !e.allDay && e.startAt <= t && t < (e.endAt ?? e.startAt + MEETING_WITHOUT_END_MS);
    // A meeting that began last night and runs past midnight is still one.
    return this.deps.eventsToday().some(runs) || (this.deps.eventsCarriedIn?.().some(runs) ?? false);
  }

  /** Reads the settings once for a scheduling round over many items. */
  private holdsAt(t: number): HoldsAt {
    const quiet = this.inQuiet(t);
    let meeting: boolean | undefined;
    return {
      quiet,
      paused: t < this.pausedUntil,
      meeting: () => (meeting ??= this.inMeeting(t)),
    };
  }

  /** The hold that keeps this item waiting now, if any. Meetings hold only to-dos. */
  private holdOn(item: ReminderItem, h: HoldsAt): HoldReason | undefined {
    if (h.quiet) return 'quiet';
    if (h.paused) return 'paused';
    if (item.kind === 'todo' && h.meeting()) return 'meeting';
    return undefined;
  }

  // ---- day switch and planning ----

  rollDay(t: number): boolean {
    const key = dayKey(t);
    if (key === this.date) return false;
    const oldDate = this.date;
    const oldItems = this.items;
    const moving = oldItems.filter((item) => isCarriable(item, t));
    this.date = key;
    const next = copyList(this.deps.load(key));
    const ids = new Set(next.map((item) => item.id));
    for (const old of moving) {
      if (ids.has(old.id)) continue;
      const copy: ReminderItem = { ...old, carried: true };
      if (old.state === 'pending') {
        copy.state = 'quiet_held';
        copy.heldBy = 'carried';
      }
      next.push(copy);
      ids.add(copy.id);
      old.state = 'skipped';
      old.note = NOTE_CARRIED_AWAY;
    }
    this.items = next;
    if (oldDate) this.deps.save(oldDate, oldItems);
    return true;
  }

  /** The day's candidates, each fresh and pending, in planning order. */
  private plan(t: number): ReminderItem[] {
    const day = this.date;
    const care: CareSettings = this.deps.care();
    const out: ReminderItem[] = [];
    for (const e of this.deps.eventsToday()) {
      // An occurrence already marked done needs no reminder.
      if (e.done) continue;
      const fireAt = eventFireAt(e, care.todoRemindTime);
      const item: ReminderItem = {
        id: `ev:${e.id}:${day}`,
        kind: 'event',
        refId: e.id,
        title: e.title,
        fireAt,
        at: e.startAt,
        state: 'pending',
      };
      if (e.location) item.location = e.location;
      out.push(item);
    }
    for (const td of this.deps.todosToday?.() ?? []) {
      out.push({
        id: `td:${td.id}:${day}`,
        kind: 'todo',
        refId: td.id,
        title: td.title,
        fireAt: td.dueAt,
        at: td.dueAt,
        state: 'pending',
      });
    }
    if (care.brief) {
      out.push({ id: `brief:${day}`, kind: 'daily_brief', title: TITLE_BRIEF, fireAt: atClock(t, care.briefTime), state: 'pending' });
    }
    if (care.review) {
      out.push({ id: `review:${day}`, kind: 'daily_review', title: TITLE_REVIEW, fireAt: atClock(t, care.reviewTime), state: 'pending' });
    }
    if (care.careEnabled && care.water) {
      for (const hour of waterHours(care.waterEveryH)) {
        out.push({ id: `water:${day}:${hour}`, kind: 'care_water', title: TITLE_WATER, fireAt: atLocalTime(t, hour), state: 'pending' });
      }
    }
    return out;
  }

  rebuild(): void {
    const t = this.deps.now();
    this.rollDay(t);
    const current = new Map(this.items.map((item) => [item.id, item]));
    const merged: ReminderItem[] = [];
    const mergedIds = new Set<string>();
    const mergedRefs = new Set<string>();
    for (const d of this.plan(t)) {
      if (mergedIds.has(d.id)) continue;
      const item = this.merge(current.get(d.id), d, t);
      merged.push(item);
      mergedIds.add(item.id);
      if (item.refId !== undefined) mergedRefs.add(item.refId);
    }
    const kept: ReminderItem[] = [];
    for (const m of this.items) {
      if (mergedIds.has(m.id)) continue;
      if (m.carried) {
        if (m.state !== 'done' && m.state !== 'skipped') kept.push(m);
        continue;
      }
      // Its source is gone or no longer due today.
      if (m.state === 'pending') continue;
      if (m.refId !== undefined && !mergedRefs.has(m.refId) && (m.state === 'snoozed' || m.state === 'quiet_held')) {
        m.state = 'skipped';
        m.note = NOTE_SOURCE_GONE;
        delete m.snoozeUntil;
      }
      kept.push(m);
    }
    this.items = [...merged, ...kept].sort((a, b) => a.fireAt - b.fireAt);
    this.persist();
  }

  /** Keeps what the user decided about an item across a re-plan of its source. */
  private merge(m: ReminderItem | undefined, d: ReminderItem, t: number): ReminderItem {
    if (!m) return this.deps.adopt ? this.deps.adopt(d) : d;
    const sameTarget = (m.at ?? m.fireAt) === (d.at ?? d.fireAt);
    const decided = m.state === 'done' || m.state === 'skipped' || m.state === 'snoozed';
    if (!sameTarget && !decided && d.fireAt > t) {
      const fresh = { ...d };
      if (m.snoozeCount !== undefined) fresh.snoozeCount = m.snoozeCount;
      return fresh;
    }
    m.fireAt = d.fireAt;
    if (d.at === undefined) delete m.at;
    else m.at = d.at;
    m.title = d.title;
    return m;
  }

  carryForward(t: number): void {
    const have = new Set(this.items.map((item) => item.id));
    for (let n = 1; n <= CARRY_DAYS; n++) {
      const day = dayKey(daysBefore(t, n));
      const stored = copyList(this.deps.load(day));
      if (stored.length === 0) continue;
      let changed = false;
      for (const item of stored) {
        if (!isCarriable(item, t) || have.has(item.id)) continue;
        this.items.push({ ...item, carried: true });
        have.add(item.id);
        item.state = 'skipped';
        item.note = NOTE_CARRIED_AWAY;
        changed = true;
      }
      if (changed) this.deps.save(day, stored);
    }
  }

  /** The catch-up at start: what came due while the machine slept or the app was closed. */
  compensate(): void {
    const t = this.deps.now();
    const held = this.held(t);
    const reason = this.holdReason(t);
    const beforeNoon = minuteOfDay(t) < BRIEF_CUTOFF_MINUTE;
    for (const item of this.items) {
      if (item.state !== 'pending' || item.fireAt > t - CATCH_UP_MS) continue;
      const timely = item.kind === 'event' || item.kind === 'todo';
      if ((timely || item.kind === 'daily_brief') && held) {
        item.state = 'quiet_held';
        item.heldBy = reason;
      } else if (timely) {
        item.lateReason = 'wake';
        this.fire(item, `已过 ${Math.round((t - item.fireAt) / MINUTE)} 分钟`, t - item.fireAt);
      } else if (item.kind === 'daily_brief' && beforeNoon) {
        item.lateReason = 'wake';
        this.fire(item, undefined, t - item.fireAt);
      } else {
        item.state = 'skipped';
        item.note = item.kind === 'daily_brief' ? NOTE_BRIEF_TOO_LATE : NOTE_NOT_CAUGHT_UP;
      }
    }
    this.persist();
  }

  tick(): void {
    const t = this.deps.now();
    if (this.rollDay(t)) this.rebuild();
    const holds = this.holdsAt(t);
    const held = holds.quiet || holds.paused;

    // Held items go out only when no hold applies to them any more: a to-do held by a meeting that
    // ends inside quiet hours waits for the quiet hours to end, and is then reported as held by them.
    const released: ReminderItem[] = [];
    for (const item of this.items) {
      if (item.state !== 'quiet_held') continue;
      const hold = this.holdOn(item, holds);
      if (hold === undefined) released.push(item);
      else if (item.heldBy !== 'carried') item.heldBy = hold;
    }
    this.fireHeldSummary(released, t);

    const afternoon = minuteOfDay(t) >= BRIEF_CUTOFF_MINUTE;
    for (const item of this.items) {
      const due =
        item.state === 'pending'
          ? item.fireAt
          : item.state === 'snoozed'
            ? (item.snoozeUntil ?? Number.POSITIVE_INFINITY)
            : Number.POSITIVE_INFINITY;
      if (t < due) continue;
      if ((isCare(item) || item.kind === 'daily_review') && held) {
        this.skip(item, NOTE_QUIET_SKIP);
      } else if (item.kind === 'daily_brief' && afternoon) {
        this.skip(item, NOTE_BRIEF_TOO_LATE);
      } else if (held) {
        item.state = 'quiet_held';
        item.heldBy = holds.quiet ? 'quiet' : 'paused';
      } else if (isCare(item) && holds.meeting()) {
        this.skip(item, NOTE_MEETING_SILENT);
      } else if (item.kind === 'todo' && holds.meeting()) {
        item.state = 'quiet_held';
        item.heldBy = 'meeting';
      } else if (isCare(item) && t - due > CARE_STALE_MS) {
        this.skip(item, NOTE_NOT_CAUGHT_UP);
      } else {
        // Rings at its own time: any earlier late delivery no longer explains this one.
        delete item.lateReason;
        this.fire(item, undefined, t - due);
      }
    }
    this.maybeSit(t);
    this.persist();
  }

  private skip(item: ReminderItem, note: string): void {
    item.state = 'skipped';
    item.note = note;
  }

  /** Delivers items whose hold ended: a brief alone, the rest as one notification per hold reason. */
  fireHeldSummary(held: ReminderItem[], t: number): void {
    if (held.length === 0) return;
    const afternoon = minuteOfDay(t) >= BRIEF_CUTOFF_MINUTE;
    const rest: ReminderItem[] = [];
    const briefs: ReminderItem[] = [];
    for (const item of held) {
      if (isCare(item) || item.kind === 'daily_review' || (item.kind === 'daily_brief' && afternoon)) {
        this.skip(item, item.kind === 'daily_brief' ? NOTE_BRIEF_TOO_LATE : NOTE_NOT_CAUGHT_UP);
        delete item.heldBy;
      } else if (item.kind === 'daily_brief') {
        briefs.push(item);
      } else {
        rest.push(item);
      }
    }
    for (const brief of briefs) {
      brief.lateReason = heldReasonOf(brief);
      delete brief.heldBy;
      this.fire(brief, undefined, t - brief.fireAt);
    }
    if (rest.length === 0) {
      this.persist();
      return;
    }
    // Grouped before any item is touched: delivering an item removes the reason it was held for.
    const groups = HOLD_ORDER.map((reason) => [reason, rest.filter((item) => heldReasonOf(item) === reason)] as const);
    for (const [reason, group] of groups) {
      if (group.length === 0) continue;
      for (const item of group) {
        item.state = 'fired';
        item.firedAt = t;
        if (t - item.fireAt > LATE_MS) item.lateMin = Math.round((t - item.fireAt) / MINUTE);
        else delete item.lateMin;
        item.note = HELD_NOTE[reason];
        item.lateReason = reason;
        delete item.heldBy;
      }
      const lines = group
        .slice(0, 3)
        .map((item) => {
          const late = lateText(item);
          return `${clockText(item.fireAt)} ${item.title}${late ? `,${late}` : ''}`;
        })
        .join(' · ');
      const n = group.length;
      const head = reason === 'carried' ? `昨天没送到的 ${n} 条提醒` : `${HELD_PLACE[reason]}有 ${n} 条提醒`;
      this.deps.notify('Nolt', `${head}:${lines}${n > 3 ? ' …' : ''}`);
      for (const item of group) this.deps.inApp(item);
    }
    this.persist();
  }

  maybeSit(t: number): void {
    const care = this.deps.care();
    if (!care.careEnabled || !care.sit) return;
    const every = Number.isFinite(care.sitEveryMin) ? care.sitEveryMin : 90;
    const need = Math.max(15, every);
    if ((this.deps.sittingMin?.() ?? 0) < need) return;
    const minute = minuteOfDay(t);
    if (minute < CARE_FIRST_HOUR * 60 || minute > CARE_LAST_HOUR * 60) return;
    if (this.held(t) || this.inMeeting(t)) return;
    let lastSit = Number.NEGATIVE_INFINITY;
    for (const item of this.items) {
      if (item.kind === 'care_sit' && item.firedAt !== undefined && item.firedAt > lastSit) lastSit = item.firedAt;
    }
    if (t - lastSit < need * MINUTE) return;
    const item: ReminderItem = {
      id: `sit:${dayKey(t)}:${Math.floor(t / MINUTE)}`,
      kind: 'care_sit',
      title: TITLE_SIT,
      fireAt: t,
      state: 'pending',
    };
    this.items.push(item);
    this.fire(item);
    this.deps.resetSitting?.();
    this.persist();
  }

  fire(item: ReminderItem, note?: string, lateness = 0): void {
    item.state = 'fired';
    item.firedAt = this.deps.now();
    if (note !== undefined) item.note = note;
    if (lateness > LATE_MS) item.lateMin = Math.round(lateness / MINUTE);
    else delete item.lateMin;
    const late = lateText(item) ?? note;
    let titled = late ? `${item.title}(${late})` : item.title;
    if (item.kind === 'event' && item.location) titled += `\n${item.location}`;
    const meta = { id: item.id, kind: item.kind };
    if (isCare(item)) {
      this.deps.inApp(item);
    } else if (item.kind === 'daily_brief' && this.deps.briefContent) {
      const c = this.deps.briefContent();
      this.deps.notify(c.title, late ? `${late}\n${c.body}` : c.body, meta);
      this.deps.inApp(item);
    } else {
      this.deps.notify(item.kind === 'event' ? '日程提醒' : item.title, titled, meta);
      this.deps.inApp(item);
    }
    if (item.kind === 'daily_brief' || item.kind === 'daily_review') this.deps.onBrief?.(item.kind);
  }

  // ---- pause ----

  pause(minutes: number): void {
    this.pausedUntil = this.deps.now() + minutes * MINUTE;
  }

  resume(): void {
    this.pausedUntil = 0;
    this.tick();
  }

  pausedUntilAt(): number {
    return this.pausedUntil > this.deps.now() ? this.pausedUntil : 0;
  }

  // ---- the user's actions ----

  private find(id: string): ReminderItem | undefined {
    return this.items.find((item) => item.id === id);
  }

  done(id: string): void {
    const item = this.find(id);
    if (!item) return;
    item.state = 'done';
    this.persist();
  }

  dismiss(id: string, note = '已收起'): void {
    const item = this.find(id);
    if (!item || item.state === 'done') return;
    this.skip(item, note);
    this.persist();
  }

  skipOnce(id: string): void {
    const item = this.find(id);
    if (!item || item.state === 'fired' || item.state === 'done') return;
    this.skip(item, NOTE_SKIP_ONCE);
    this.persist();
  }

  restore(id: string): boolean {
    const item = this.find(id);
    if (!item || (item.state !== 'snoozed' && item.state !== 'skipped')) return false;
    this.revert(item, this.deps.now());
    this.persist();
    return true;
  }

  /** Undoes a snooze or a skip: back to fired when it already rang and is due, else pending. */
  private revert(item: ReminderItem, t: number): void {
    item.state = item.firedAt !== undefined && item.fireAt <= t ? 'fired' : 'pending';
    delete item.heldBy;
    delete item.snoozeUntil;
    delete item.note;
    delete item.lateMin;
    if (item.snoozeCount) item.snoozeCount -= 1;
    else delete item.snoozeCount;
  }

  snooze(id: string, minutes?: number): number | null {
    const item = this.find(id);
    if (!item || item.state === 'done' || item.state === 'skipped') return null;
    const t = this.deps.now();
    item.snoozeCount = (item.snoozeCount ?? 0) + 1;
    // A length that is not a positive number of minutes (say, from a stale action) takes the usual step.
    const mins = minutes !== undefined && Number.isFinite(minutes) && minutes > 0 ? minutes : snoozeMinutes(item.snoozeCount);
    const until = Math.max(t, effectiveFireAt(item)) + mins * MINUTE;
    if (isCare(item) && dayKey(until) !== dayKey(t)) {
      this.skip(item, NOTE_NO_MORE_TODAY);
      this.persist();
      return null;
    }
    item.state = 'snoozed';
    item.snoozeUntil = until;
    delete item.lateMin;
    delete item.heldBy;
    this.persist();
    return mins;
  }

  snoozeMinutes(count: number): number {
    return snoozeMinutes(count);
  }

  nextSnoozeMinutes(id: string): number {
    return snoozeMinutes((this.find(id)?.snoozeCount ?? 0) + 1);
  }

  list(): ReminderItem[] {
    return [...this.items];
  }

  /** Applies reminder states decided on another device; returns how many items changed. */
  applySynced(records: readonly ReminderSyncRecord[]): number {
    const byId = new Map(this.items.map((item) => [item.id, item]));
    let changed = 0;
    let t: number | undefined;
    for (const record of records) {
      const item = byId.get(record.id);
      if (!item) continue;
      switch (record.state) {
        case 'done':
          if (item.state === 'done') break;
          item.state = 'done';
          delete item.snoozeUntil;
          changed++;
          break;
        case 'skipped':
          if (item.state === 'skipped' || item.state === 'done') break;
          item.state = 'skipped';
          if (typeof record.note === 'string') item.note = record.note;
          delete item.snoozeUntil;
          changed++;
          break;
        case 'snoozed': {
          if (item.state === 'done' || item.state === 'skipped') break;
          const until = typeof record.snoozeUntil === 'number' ? record.snoozeUntil : undefined;
          if (item.state === 'snoozed' && item.snoozeUntil === until) break;
          item.state = 'snoozed';
          if (until === undefined) delete item.snoozeUntil;
          else item.snoozeUntil = until;
          delete item.lateMin;
          changed++;
          break;
        }
        case undefined:
        case 'pending':
          if (item.state !== 'snoozed' && item.state !== 'skipped') break;
          this.revert(item, (t ??= this.deps.now()));
          changed++;
          break;
        default:
          break;
      }
    }
    if (changed !== 0) this.persist();
    return changed;
  }

  persist(): void {
    this.deps.save(this.date, this.items);
  }
}
