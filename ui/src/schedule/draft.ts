// A proposed item before it is saved: what quick add, the mini bar, the local reply and the
// assistant produce, and what `addDraft` and the draft card consume. `DRAFT_SCHEMA.safeParse`
// gives the validated draft (unknown fields dropped) or the problems, each with its field path
// and message.
import { z } from 'zod';

const instant = (field: string) =>
  z.iso.datetime({ offset: true, message: `${field} 要带时区的时间(Z 或 +08:00 这样的偏移)` });

const REPEAT_UNTIL = z.discriminatedUnion('kind', [
  z.object({ kind: z.literal('forever') }),
  z.object({ kind: z.literal('date'), date: z.string() }),
  z.object({ kind: z.literal('count'), count: z.number().int().min(1).max(999, { message: '次数最多 999' }) }),
]);

export const REPEAT_CUSTOM = z.object({
  unit: z.enum(['week', 'month']).optional(),
  monthDay: z.union([z.literal(-1), z.number().int().min(1).max(31)]).optional(),
  every: z.number().int().min(1, { message: '间隔至少为 1' }).max(52, { message: '间隔最多 52' }),
  weekdays: z.array(z.number().int().min(0).max(6)),
  until: REPEAT_UNTIL,
});

export const DRAFT_SCHEMA = z.object({
  kind: z.enum(['event', 'todo', 'reminder', 'memory']),
  title: z.string().min(1, { message: '标题不能为空' }).max(200, { message: '标题太长了,最多 200 字' }),
  startAt: instant('startAt').optional(),
  endAt: instant('endAt').optional(),
  dueAt: instant('dueAt').optional(),
  location: z.string().max(200, { message: '地点最多 200 字' }).optional(),
  url: z
    .string()
    .max(500, { message: '链接最多 500 字' })
    .regex(/^https?:\/\//i, { message: '链接只收 http/https' })
    .optional(),
  remindBeforeMin: z.number().int().min(0).max(1440, { message: '提前提醒最多 1440 分钟' }).optional(),
  repeat: z.enum(['none', 'daily', 'weekdays', 'weekly', 'monthly', 'custom']).optional(),
  repeatCustom: REPEAT_CUSTOM.optional(),
  priority: z.enum(['high', 'mid', 'low']).optional(),
  note: z.string().max(2000, { message: '备注最多 2000 字' }).optional(),
  goalId: z.string().max(64).optional(),
  ambiguous: z.array(z.string()).optional(),
  allDay: z.boolean().optional(),
  /** A memory draft about a fact already kept: "update" rewrites it, "delete" forgets it; absent for a new fact. */
  memoryOp: z.enum(['update', 'delete']).optional(),
  /** The kept fact's text that an update rewrites, shown on its card. */
  memoryBefore: z.string().optional(),
});

export type Draft = z.infer<typeof DRAFT_SCHEMA>;
export type DraftKind = Draft['kind'];
