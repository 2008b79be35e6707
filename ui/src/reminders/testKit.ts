// Shared pieces of the reminder service tests: a repository that stores JSON text (so a row can be
// damaged on purpose), a fake bridge recording what reaches the host, and schedule records.
import { vi } from 'vitest';

import type { ScheduleEvent, Todo } from '../schedule/records';
import { toJsonText, type KvEntry, type KvRepo } from '../storage/kvRepo';

export class TextRepo implements KvRepo {
  readonly rows = new Map<string, string>();
  /** Keys whose writes fail. */
  readonly failing = new Set<string>();
  readonly writes: Array<[string, unknown]> = [];

  async get(key: string): Promise<unknown> {
    const text = this.rows.get(key);
    if (text === undefined) return null;
    return JSON.parse(text);
  }
  async set(key: string, value: unknown): Promise<void> {
    if (this.failing.has(key)) throw new Error(`disk full (${key})`);
    this.writes.push([key, value]);
    this.rows.set(key, toJsonText(key, value));
  }
  async setMany(entries: readonly KvEntry[]): Promise<void> {
    for (const [key, value] of entries) await this.set(key, value);
  }
  async clear(): Promise<void> {
    this.rows.clear();
  }
  async keys(): Promise<string[]> {
    return [...this.rows.keys()];
  }
  value(key: string): unknown {
    const text = this.rows.get(key);
    return text === undefined ? undefined : JSON.parse(text);
  }
}

export function fakeReminderBridge() {
  const handlers: Record<string, (...args: never[]) => unknown> = {};
  const on = (name: string) =>
    vi.fn((handler: (...args: never[]) => unknown) => {
      handlers[name] = handler;
      return () => delete handlers[name];
    });
  return {
    handlers,
    kind: 'test',
    capabilities: { nativeReminders: false } as Record<string, boolean>,
    notify: vi.fn(async (_title: string, _body: string) => undefined),
    notifyReminder: vi.fn(async (_n: { id: string; kind: string; title: string; body: string; intrusive?: boolean }) => undefined),
    showMain: vi.fn(async () => undefined),
    setTrayToday: vi.fn(async (_items: string[]) => undefined),
    setTrayCare: vi.fn(async (_text: string | null | undefined, _count: number | undefined) => undefined),
    onPauseReminders: on('pause'),
    onReminderAction: on('action'),
    syncNativeReminders: vi.fn(async (_items: unknown[]) => undefined),
    setNativeQuietHours: vi.fn(async (_quiet: unknown) => undefined),
    drainNativeActions: vi.fn(async () => ({ actions: [] as unknown[] })),
  };
}

export function event(id: string, title: string, startAt: string, extra: Partial<ScheduleEvent> = {}): ScheduleEvent {
  return { id, title, startAt, remindBeforeMin: 0, repeat: 'none', activity: [], ...extra };
}

export function todo(id: string, title: string, extra: Partial<Todo> = {}): Todo {
  return { id, title, priority: 'mid', done: false, activity: [], ...extra };
}
