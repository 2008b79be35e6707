// What a pulled change may carry. Another device (or a damaged service) can send anything, so a
// pulled change keeps only its kind's synced fields, and its ids and values must have the shapes
// this app writes; a change that fails is skipped whole and logged by kind and id, never applied.
import { z } from 'zod';

import { DRAFT_SCHEMA, REPEAT_CUSTOM } from '../schedule/draft';
import { SYNC_FIELDS, SYNC_KINDS, type SyncChange, type SyncedKind } from './model';

const WIRE_ID = z.string().regex(/^[A-Za-z0-9_.:@-]{1,160}$/);
const TEXT = z.string().max(200_000);
const SHORT = z.string().max(2_000);
/** A calendar day that exists: 2027-02-30 does not. */
function realDay(y: number, m: number, d: number): boolean {
  const t = new Date(Date.UTC(y, m - 1, d));
  return t.getUTCFullYear() === y && t.getUTCMonth() === m - 1 && t.getUTCDate() === d;
}

const DAY_RE = /^(\d{4})-(\d{2})-(\d{2})$/;
const INSTANT_RE = /^(\d{4})-(\d{2})-(\d{2})T([01]\d|2[0-3]):[0-5]\d(:[0-5]\d(\.\d{1,9})?)?(Z|[+-](?:[01]\d|2[0-3]):[0-5]\d)$/;

const dayOk = (v: string) => {
  const m = DAY_RE.exec(v);
  return m !== null && realDay(Number(m[1]), Number(m[2]), Number(m[3]));
};
const instantOk = (v: string) => {
  const m = INSTANT_RE.exec(v);
  return m !== null && realDay(Number(m[1]), Number(m[2]), Number(m[3])) && Number.isFinite(Date.parse(v));
};

/** A moment with its zone, as the app writes it (ISO text with Z or an offset). */
const INSTANT = z.string().max(64).refine(instantOk);
/** A local day key, yyyy-mm-dd. */
const DAY = z.string().refine(dayOk);
/** A goal's target: a day, or a moment. */
const DAY_OR_INSTANT = z.string().max(64).refine((v) => dayOk(v) || instantOk(v));
const STRINGS = z.array(SHORT).max(10_000);
const SUBTASKS = z.array(z.object({ id: SHORT, title: SHORT, done: z.boolean() }).loose()).max(1_000);
const D = DRAFT_SCHEMA.shape;

const FIELD_SCHEMAS: Record<SyncedKind, Record<string, z.ZodType>> = {
  event: {
    title: SHORT, startAt: INSTANT, endAt: INSTANT, location: SHORT,
    remindBeforeMin: D.remindBeforeMin.unwrap(), repeat: D.repeat.unwrap(), repeatCustom: REPEAT_CUSTOM,
    note: TEXT, allDay: z.boolean(), url: SHORT, doneOn: z.array(DAY).max(10_000), skippedOn: z.array(DAY).max(10_000),
    subtasks: SUBTASKS, tags: STRINGS,
  },
  todo: {
    title: SHORT, dueAt: INSTANT, endAt: INSTANT, priority: D.priority.unwrap(), done: z.boolean(), note: TEXT,
    allDay: z.boolean(), stage: z.enum(['doing', 'waiting']), manualRank: z.number().finite(), doneAt: INSTANT,
    postponed: z.array(z.object({ from: SHORT, to: SHORT, at: SHORT, via: SHORT }).loose()).max(10_000),
    subtasks: SUBTASKS, tags: STRINGS, goalId: WIRE_ID,
  },
  slot: { todoId: WIRE_ID, startAt: INSTANT, endAt: INSTANT, done: z.boolean(), by: z.enum(['manual', 'agent']) },
  memory: { text: SHORT, createdAt: INSTANT, category: z.enum(['profile', 'people', 'worry']) },
  reminder: { state: z.enum(['done', 'skipped', 'snoozed', 'pending']), snoozeUntil: z.number().finite(), note: SHORT },
  goal: {
    title: SHORT, note: TEXT, createdAt: INSTANT, archivedAt: INSTANT, emoji: z.string().max(32), targetAt: DAY_OR_INSTANT,
    targetNote: SHORT, doneAt: INSTANT, manualRank: z.number().finite(), habitIds: z.array(WIRE_ID).max(1_000),
    followUp: z.unknown().refine((v) => JSON.stringify(v ?? null).length <= 20_000),
  },
  habit: {
    title: SHORT, note: TEXT, createdAt: INSTANT, archivedAt: INSTANT,
    cadence: z.object({ per: z.enum(['day', 'week']), times: z.number().int().min(1).max(100) }),
    checkIns: z.array(DAY).max(100_000),
  },
  focus: {
    startAt: INSTANT, endAt: INSTANT, endedBy: z.enum(['done', 'stopped', 'sleep', 'lost']),
    mode: z.enum(['pomodoro', 'stopwatch']), todoId: WIRE_ID, pausedMs: z.number().finite().min(0),
  },
};

/** prefix:reference:day, the reference a wire id. */
function reminderIdOk(id: string): boolean {
  const first = id.indexOf(':');
  const last = id.lastIndexOf(':');
  return /^[a-z]{1,8}$/.test(id.slice(0, first)) && last > first && WIRE_ID.safeParse(id.slice(first + 1, last)).success && DAY.safeParse(id.slice(last + 1)).success;
}

const STAMP = z.tuple([z.number().finite(), z.string().max(64)]);

export type PulledCheck = { ok: true; change: SyncChange & { seq?: number } } | { ok: false; kind: string; id: string; why: string };

/**
 * The change reduced to what this app accepts, or why it is refused. Changes of kinds that do not
 * travel pass unchanged (the merge ignores them), so the cursor still moves past them.
 */
export function checkPulled(raw: unknown): PulledCheck {
  const item = (raw ?? {}) as Record<string, unknown>;
  const kind = typeof item.kind === 'string' ? item.kind : '';
  const id = typeof item.itemId === 'string' ? item.itemId.slice(0, 160) : '';
  const refuse = (why: string): PulledCheck => ({ ok: false, kind, id, why });
  if (!(SYNC_KINDS as readonly string[]).includes(kind)) return { ok: true, change: { kind, itemId: id, fields: {}, fieldTs: {} } };
  const schemas = FIELD_SCHEMAS[kind as SyncedKind];
  if (!(kind === 'reminder' ? reminderIdOk(id) : WIRE_ID.safeParse(id).success)) return refuse('id');
  const fields: Record<string, unknown> = {};
  const fieldTs: Record<string, [number, string]> = {};
  const rawFields = (item.fields ?? {}) as Record<string, unknown>;
  const rawTs = (item.fieldTs ?? {}) as Record<string, unknown>;
  if (typeof rawFields !== 'object' || typeof rawTs !== 'object') return refuse('fields');
  for (const f of SYNC_FIELDS[kind as SyncedKind]) {
    if (!(f in rawFields)) continue;
    const value = rawFields[f];
    if (value !== null && !schemas[f].safeParse(value).success) return refuse(f);
    const ts = STAMP.safeParse(rawTs[f]);
    if (!ts.success) continue;
    fields[f] = value;
    fieldTs[f] = ts.data;
  }
  const change: SyncChange & { seq?: number } = { kind, itemId: id, fields, fieldTs };
  if ('deletedAt' in item) {
    const d = item.deletedAt;
    if (d !== null && !(typeof d === 'number' && Number.isFinite(d))) return refuse('deletedAt');
    change.deletedAt = d as number | null;
    const ts = STAMP.safeParse(rawTs.deletedAt);
    if (ts.success) change.fieldTs.deletedAt = ts.data;
  }
  if (typeof item.seq === 'number') change.seq = item.seq;
  return { ok: true, change };
}
