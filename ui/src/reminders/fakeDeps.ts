// A fake world for reminder engine tests: a settable clock, today's events and to-dos, care
// settings, stored day plans and a record of everything the engine sent out.

import { ReminderScheduler } from './engine';
import { CARE_DEFAULTS } from './types';
import type { BriefContent, CareSettings, EventToday, NotifyMeta, ReminderItem, TodoToday } from './types';

/** Local time of a day in March 2026, e.g. at('10 06:30') or at('09 23:55'). */
export function at(dayAndClock: string): number {
  const [day, clock] = dayAndClock.split(' ');
  return new Date(`2026-03-${day}T${clock}:00`).getTime();
}

export interface Notified {
  title: string;
  body: string;
  meta?: NotifyMeta;
}

export interface World {
  now: number;
  events: EventToday[];
  todos: TodoToday[] | undefined;
  care: CareSettings;
  stored: Map<string, ReminderItem[]>;
  sitting: number;
  brief: BriefContent | undefined;
  notified: Notified[];
  /** Snapshots of the items handed to the in-app presentation, in order. */
  shown: ReminderItem[];
  briefs: string[];
  sittingResets: number;
  saves: number;
}

export interface WorldInit {
  now: string;
  events?: EventToday[];
  todos?: TodoToday[];
  care?: Partial<CareSettings>;
  stored?: Record<string, ReminderItem[]>;
  sitting?: number;
  brief?: BriefContent;
  adopt?: (item: ReminderItem) => ReminderItem;
}

/** Care settings with every prompt off, so a test sees only the items it sets up. */
export const QUIET_CARE: Partial<CareSettings> = { brief: false, review: false, water: false, sit: false };

export function makeWorld(init: WorldInit): { world: World; engine: ReminderScheduler } {
  const world: World = {
    now: at(init.now),
    events: init.events ?? [],
    todos: init.todos ?? [],
    care: { ...CARE_DEFAULTS, ...init.care },
    stored: new Map(Object.entries(init.stored ?? {}).map(([day, items]) => [day, items.map((i) => ({ ...i }))])),
    sitting: init.sitting ?? 0,
    brief: init.brief,
    notified: [],
    shown: [],
    briefs: [],
    sittingResets: 0,
    saves: 0,
  };
  const engine = new ReminderScheduler({
    now: () => world.now,
    notify: (title, body, meta) => world.notified.push(meta ? { title, body, meta } : { title, body }),
    inApp: (item) => world.shown.push({ ...item }),
    quiet: () => ({ start: world.care.quietStart, end: world.care.quietEnd, meeting: world.care.meeting }),
    eventsToday: () => world.events,
    todosToday: () => world.todos ?? [],
    care: () => world.care,
    briefContent: () => world.brief ?? { title: '早上好', body: '今天有 2 件事' },
    sittingMin: () => world.sitting,
    resetSitting: () => {
      world.sittingResets++;
      world.sitting = 0;
    },
    onBrief: (kind) => world.briefs.push(kind),
    load: (day) => world.stored.get(day) ?? null,
    save: (day, items) => {
      world.saves++;
      world.stored.set(
        day,
        items.map((i) => ({ ...i })),
      );
    },
    adopt: init.adopt,
  });
  return { world, engine };
}

/** An event occurrence of 10 March 2026. */
export function ev(id: string, title: string, start: string, opts: Partial<EventToday> & { end?: string } = {}): EventToday {
  const { end, ...rest } = opts;
  return {
    id,
    title,
    startAt: at(`10 ${start}`),
    ...(end ? { endAt: at(`10 ${end}`) } : {}),
    remindBeforeMin: 0,
    ...rest,
  };
}

/** An open to-do due on 10 March 2026. */
export function td(id: string, title: string, due: string): TodoToday {
  return { id, title, dueAt: at(`10 ${due}`) };
}

export function item(engine: ReminderScheduler, id: string): ReminderItem {
  const found = engine.list().find((i) => i.id === id);
  if (!found) throw new Error(`no item ${id} in the plan`);
  return found;
}
