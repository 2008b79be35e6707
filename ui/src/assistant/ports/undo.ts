// What a card's "撤销" does: each undo the assistant's tools describe, run against the schedule,
// the memory facts and the goals and habits, with its receipt. A card and its entry in the undo
// log are one undo: whichever runs first marks both, and the other then does nothing. The card's
// own mark lives in the chat, which lends it here through `setToolUndoMarks`.
import { useGoals, type GoalsState } from '../../goals/useGoals';
import { useMemory, type MemoryState } from '../../memory/useMemory';
import type { MemoryFact } from '../../memory/facts';
import { nowIso } from '../../schedule/actions/context';
import { DRAFT_SCHEMA, type Draft } from '../../schedule/draft';
import type { ScheduleEvent, TimeSlot } from '../../schedule/records';
import { useSchedule, type ScheduleState } from '../../schedule/useSchedule';
import { claimUndoKey, pushToast, recordUndo } from '../../undo';
import { instantMs, type UndoDescriptor } from '../contract/contract';

export interface UndoStores {
  schedule(): ScheduleState;
  memory(): MemoryState;
  goals(): GoalsState;
}

const appStores: UndoStores = {
  schedule: () => useSchedule.getState(),
  memory: () => useMemory.getState(),
  goals: () => useGoals.getState(),
};

const RESTORED_TITLE = '恢复的日程';
const REBUILD_ROUNDS = 8;

const LOST_LABELS: Record<string, string> = {
  repeat: '重复规则',
  remindBeforeMin: '提醒',
  repeatCustom: '自定义重复',
  location: '地点',
  note: '备注',
  startAt: '开始时间',
  endAt: '结束时间',
  url: '链接',
  subtasks: '子任务',
  doneOn: '完成记录',
  skippedOn: '跳过的日子',
  tags: '标签',
  activity: '动态记录',
  source: '来源',
};

const INSTANT_FIELDS = ['startAt', 'endAt', 'dueAt', 'doneAt'];

function undoToast(text: string): void {
  pushToast({ text, icon: 'undo' });
}

/**
 * A patch as the store takes it: null clears the field (the tools write null for a field that
 * was empty before), and a time with an offset becomes the stored UTC form.
 */
function storePatch(patch: Record<string, unknown> | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(patch ?? {})) {
    if (value === null) out[key] = undefined;
    else if (INSTANT_FIELDS.includes(key) && typeof value === 'string' && value !== '') {
      const ms = instantMs(value);
      out[key] = Number.isFinite(ms) ? new Date(ms).toISOString() : value;
    } else out[key] = value;
  }
  return out;
}

export interface RebuiltEvent {
  draft: Draft;
  dropped: string[];
}

/** A deleted event as a new draft, dropping the fields the draft check refuses; null when even the title is refused. */
export function rebuildDeletedEvent(patch: Record<string, unknown>): RebuiltEvent | null {
  const fields: Record<string, unknown> = { ...patch };
  delete fields.id;
  delete fields.done;
  fields.kind = 'event';
  if (typeof fields.title !== 'string' || fields.title.trim() === '') fields.title = RESTORED_TITLE;
  const dropped: string[] = [];
  for (let round = 0; round < REBUILD_ROUNDS; round++) {
    const parsed = DRAFT_SCHEMA.safeParse(fields);
    if (parsed.success) return { draft: parsed.data, dropped };
    const bad = new Set<string>();
    for (const issue of parsed.error.issues) {
      const head = issue.path[0];
      if (head !== undefined && head !== 'kind' && head !== 'title') bad.add(String(head));
    }
    if (bad.size === 0) break;
    for (const field of bad) {
      delete fields[field];
      dropped.push(field);
    }
  }
  const bare = DRAFT_SCHEMA.safeParse({ kind: 'event', title: fields.title });
  if (!bare.success) return null;
  const rest = Object.keys(fields).filter((k) => k !== 'kind' && k !== 'title' && !dropped.includes(k));
  return { draft: bare.data, dropped: [...dropped, ...rest] };
}

function lostLabel(field: string): string {
  return LOST_LABELS[field] ?? field;
}

/** Whether a stored event can go back into the list as it is. */
function isStoredEvent(patch: Record<string, unknown>): patch is Record<string, unknown> & ScheduleEvent {
  return (
    typeof patch.id === 'string' &&
    patch.id !== '' &&
    typeof patch.title === 'string' &&
    typeof patch.startAt === 'string' &&
    Number.isFinite(Date.parse(patch.startAt))
  );
}

function recreateEvent(stores: UndoStores, patch: Record<string, unknown>): void {
  const schedule = stores.schedule();
  if (isStoredEvent(patch)) {
    const record = { ...patch, activity: Array.isArray(patch.activity) ? patch.activity : [] } as ScheduleEvent;
    if (schedule.restoreEventExact(record)) {
      undoToast('已撤销,日程建回来了');
      return;
    }
  }
  const rebuilt = rebuildDeletedEvent(patch);
  if (!rebuilt) return;
  schedule.addDraft(rebuilt.draft, { kind: 'manual', at: nowIso() });
  // What the new record does not carry: the fields the check refused and every field a draft has no room for.
  const kept = new Set(Object.keys(rebuilt.draft));
  const lost = [...rebuilt.dropped];
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined || value === null || key === 'id' || key === 'done' || key === 'kind' || key === 'title') continue;
    if (Array.isArray(value) && value.length === 0) continue;
    if (!kept.has(key) && !lost.includes(key)) lost.push(key);
  }
  undoToast(lost.length ? `已撤销,日程建回来了,但${lost.map(lostLabel).join('、')}没能还原` : '已撤销,日程建回来了');
}

function restoreMemory(stores: UndoStores, patch: Record<string, unknown> | undefined): void {
  const memory = stores.memory();
  if (patch && typeof patch.id === 'string' && typeof patch.text === 'string' && typeof patch.createdAt === 'string') {
    memory.restore(patch as unknown as MemoryFact);
    undoToast('已撤销,那条记忆放回去了');
  } else if (patch && typeof patch.text === 'string' && patch.text.trim() !== '') {
    memory.add(patch.text);
    undoToast('已撤销,那条记忆放回去了');
  } else {
    undoToast('这条撤不了:没有留下它原来的内容');
  }
}

function restoreSlots(stores: UndoStores, patch: Record<string, unknown> | undefined): void {
  const slots = patch?.slots;
  if (!Array.isArray(slots) || slots.length === 0) {
    undoToast('这条撤不了:没有留下它们原来的样子');
    return;
  }
  const n = stores.schedule().restoreSlots(slots as TimeSlot[]);
  undoToast(n > 0 ? `已撤销,放回了 ${n} 段安排` : '那几段已经在了,没有重复放回');
}

function runOp(stores: UndoStores, { kind, id, op, patch }: UndoDescriptor): void {
  const schedule = () => stores.schedule();
  const record = kind === 'goal' || kind === 'habit' ? kind : null;
  switch (op) {
    case 'remove':
      if (kind === 'event') {
        if (schedule().undoCreateEvent(id)) undoToast('已撤销创建');
      } else if (kind === 'todo') {
        if (schedule().undoCreateTodo(id)) undoToast('已撤销创建');
      } else if (kind === 'slot') {
        schedule().deleteSlot(id);
        undoToast('已撤销,刚建的那条去掉了');
      } else if (kind === 'memory') {
        stores.memory().remove(id);
        undoToast('已撤销,刚记的那条忘掉了');
      } else if (record) {
        stores.goals().undoCreate(record, id);
        undoToast('已撤销创建');
      }
      return;
    case 'patch': {
      const back = storePatch(patch);
      if (kind === 'event') schedule().updateEvent(id, back);
      else if (kind === 'todo') schedule().updateTodo(id, back);
      else if (kind === 'slot') schedule().updateSlot(id, back);
      else if (kind === 'memory') stores.memory().update(id, typeof patch?.text === 'string' ? patch.text : '');
      else if (kind === 'goal') stores.goals().updateGoal(id, back);
      else if (kind === 'habit') stores.goals().updateHabit(id, back);
      else return;
      undoToast('已撤销,改回原来的样子');
      return;
    }
    case 'restore':
      if (kind === 'todo') {
        schedule().restoreTodo(id);
        undoToast('已撤销,从垃圾箱捡回来了');
      } else if (kind === 'memory') restoreMemory(stores, patch);
      else if (kind === 'slot') restoreSlots(stores, patch);
      else if (record) {
        stores.goals().restore(record, id);
        undoToast('已撤销,从垃圾箱捡回来了');
      } else if (kind === 'event') undoToast('这条撤不了:没有它的撤销方案');
      return;
    case 'recreate':
      recreateEvent(stores, patch ?? {});
      return;
    default:
      return;
  }
}

/** Runs one undo with its receipt; false when the store refused it (the reason is shown). */
export function runUndo(undo: UndoDescriptor, stores: UndoStores = appStores): boolean {
  try {
    runOp(stores, undo);
    return true;
  } catch (error) {
    const text = error instanceof Error && error.message ? error.message : String(error);
    pushToast({ text: `这条没撤成:${text}`, icon: 'bell' });
    return false;
  }
}

/** The undo log's key of a card's change. */
export function toolUndoKey(messageId: string): string {
  return `tool:${messageId}`;
}

/** Where a card says it was undone: the chat's message of the card. */
export interface ToolUndoMarks {
  isUndone(messageId: string): boolean;
  markUndone(messageId: string): void;
}

const NO_MARKS: ToolUndoMarks = { isUndone: () => false, markUndone: () => undefined };
let marks: ToolUndoMarks = NO_MARKS;

/** The chat lends its cards' marks; null takes them back. */
export function setToolUndoMarks(next: ToolUndoMarks | null): void {
  marks = next ?? NO_MARKS;
}

function cardUndone(messageId: string): boolean {
  return marks.isUndone(messageId);
}

function undoOnce(messageId: string, undo: UndoDescriptor, stores: UndoStores): boolean {
  if (cardUndone(messageId)) return false;
  if (!runUndo(undo, stores)) return false;
  marks.markUndone(messageId);
  return true;
}

/**
 * The card's own "撤销": runs the undo unless the card or its log entry already did, and marks
 * both. True when it ran now.
 */
export function undoToolCard(messageId: string, undo: UndoDescriptor, stores: UndoStores = appStores): boolean {
  if (cardUndone(messageId)) return false;
  if (!claimUndoKey(toolUndoKey(messageId))) return false;
  return undoOnce(messageId, undo, stores);
}

/** Puts a card's change into the undo log (Ctrl+Z), as the same undo as the card's button. */
export function recordToolUndo(messageId: string, label: string, undo: UndoDescriptor, stores: UndoStores = appStores): number {
  return recordUndo(label, () => void undoOnce(messageId, undo, stores), { key: toolUndoKey(messageId) });
}

export interface AlternativeOption {
  label: string;
  startAt: string;
  endAt?: string;
}

/** Moves a just-created record to another offered time; false (and no receipt) when the record is gone. */
export function switchAlternative(undo: UndoDescriptor, option: AlternativeOption, stores: UndoStores = appStores): boolean {
  const schedule = stores.schedule();
  const at = storePatch({ startAt: option.startAt, endAt: option.endAt ?? null });
  try {
    if (undo.kind === 'event') {
      if (!schedule.events.some((e) => e.id === undo.id)) return false;
      schedule.updateEvent(undo.id, { startAt: at.startAt as string, endAt: at.endAt as string | undefined });
    } else {
      if (!schedule.todos.some((t) => t.id === undo.id)) return false;
      schedule.updateTodo(undo.id, { dueAt: at.startAt as string, endAt: at.endAt as string | undefined });
    }
  } catch (error) {
    pushToast({ text: `没改成:${error instanceof Error ? error.message : String(error)}`, icon: 'bell' });
    return false;
  }
  pushToast({ text: `改到 ${option.label} 了`, icon: 'check' });
  return true;
}
