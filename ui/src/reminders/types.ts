// The vocabulary of reminders: the planned items of a day, the care settings they are planned from,
// the states other devices send, and what the reminder engine needs from the rest of the app.

export type ReminderKind = 'event' | 'todo' | 'daily_brief' | 'daily_review' | 'care_water' | 'care_sit';

export type ReminderState = 'pending' | 'fired' | 'snoozed' | 'quiet_held' | 'done' | 'skipped';

/** Why a held ("quiet_held") item waits. */
export type HoldReason = 'quiet' | 'paused' | 'meeting' | 'carried';

/** Why an item rang late; "wake" is the catch-up after the machine slept or the app was closed. */
export type LateReason = 'wake' | 'quiet' | 'meeting' | 'paused' | 'carried';

/** One planned reminder of a day; a day's plan is stored under "reminders:<day>". */
export interface ReminderItem {
  id: string;
  kind: ReminderKind;
  /** The event or to-do the item reminds of. */
  refId?: string;
  title: string;
  location?: string;
  /** When the item is due, ms since the epoch. */
  fireAt: number;
  /** The event's start or the to-do's due time. */
  at?: number;
  state: ReminderState;
  heldBy?: HoldReason;
  /** The item came over from an earlier day. */
  carried?: boolean;
  note?: string;
  snoozeUntil?: number;
  snoozeCount?: number;
  firedAt?: number;
  /** Minutes late, set only when the item rang more than two minutes after it was due. */
  lateMin?: number;
  lateReason?: LateReason;
}

/** Reminder and care-prompt settings, kept under the kv key "care". */
export interface CareSettings {
  careEnabled: boolean;
  water: boolean;
  sit: boolean;
  brief: boolean;
  review: boolean;
  briefTime: string;
  reviewTime: string;
  quietStart: string;
  quietEnd: string;
  meeting: boolean;
  city: string;
  defaultRemindMin: number;
  todoRemindTime: string;
  waterEveryH: number;
  sitEveryMin: number;
}

export const CARE_DEFAULTS: Readonly<CareSettings> = Object.freeze({
  careEnabled: true,
  water: true,
  sit: false,
  brief: true,
  review: true,
  briefTime: '07:30',
  reviewTime: '22:30',
  quietStart: '23:00',
  quietEnd: '07:00',
  meeting: true,
  city: '',
  defaultRemindMin: 15,
  todoRemindTime: '09:00',
  waterEveryH: 2,
  sitEveryMin: 90,
});

/** What multi-device sync exchanges for an event or to-do reminder. */
export interface ReminderSyncRecord {
  id: string;
  kind: 'event' | 'todo';
  refId: string;
  state?: 'done' | 'skipped' | 'snoozed' | 'pending';
  snoozeUntil?: number;
  note?: string;
}

/** One of today's event occurrences as the engine plans it. */
export interface EventToday {
  id: string;
  title: string;
  location?: string;
  startAt: number;
  endAt?: number;
  remindBeforeMin: number;
  /** An all-day occurrence is reminded at the to-do reminder time and never counts as a meeting. */
  allDay?: boolean;
  /** The user already marked this day's occurrence done: nothing is planned for it. */
  done?: boolean;
}

/** One of today's open to-dos with the time it is reminded at. */
export interface TodoToday {
  id: string;
  title: string;
  dueAt: number;
}

export interface QuietSettings {
  start: string;
  end: string;
  meeting: boolean;
}

export interface BriefContent {
  title: string;
  body: string;
}

export interface NotifyMeta {
  id: string;
  kind: ReminderKind;
}

/** Everything the engine reaches outside itself; the reminder store builds it. */
export interface ReminderSchedulerDeps {
  now: () => number;
  /** A system notification; meta is missing for the summary of held items. */
  notify: (title: string, body: string, meta?: NotifyMeta) => void;
  /** In-app presentation of an item that rang (toast, tray badge). */
  inApp: (item: ReminderItem) => void;
  quiet: () => QuietSettings;
  eventsToday: () => EventToday[];
  /**
   * Occurrences of earlier days still running today (an evening from 22:00 to 01:00): they are
   * not today's to remind, but they are a meeting until they end.
   */
  eventsCarriedIn?: () => EventToday[];
  todosToday?: () => TodoToday[];
  care: () => CareSettings;
  briefContent?: () => BriefContent;
  /** Foreground minutes counted so far. */
  sittingMin?: () => number;
  resetSitting?: () => void;
  onBrief?: (kind: 'daily_brief' | 'daily_review') => void;
  load: (day: string) => ReminderItem[] | null | undefined;
  save: (day: string, items: ReminderItem[]) => void;
  /** Applied to every newly planned item (states that arrived from other devices). */
  adopt?: (item: ReminderItem) => ReminderItem;
}
