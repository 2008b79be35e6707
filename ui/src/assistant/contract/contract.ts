// What the assistant's seven tools share: how a tool is declared, the result it gives (text for
// the model apart from what the user sees), the card and undo the chat shows and runs, the answer
// of a repository write, the checks on every time argument, and the failure card of a tool that
// threw. Nothing here may throw to a tool: a tool that fails still answers.
import type { TSchema } from '@sinclair/typebox';
import { DAY_PATTERN, INSTANT_PATTERN } from './schemas';
import { partsInZone, zoneOffsetMinutes, pad } from './zones';

// ---------------------------------------------------------------------------------------------
// Declarations

export type ToolName = 'item' | 'slot' | 'reminder' | 'memory' | 'goal' | 'ask' | 'focus';

export interface TextPart {
  type: 'text';
  text: string;
}

export interface MemoryHit {
  id: string;
  text: string;
  kind?: string;
  at: string;
}

export interface ToolDetails {
  display?: DisplayCard;
  id?: string;
  hits?: MemoryHit[];
  error?: boolean;
  protocol?: boolean;
  userMessage?: string;
  declined?: boolean;
}

export interface ToolResult {
  content: TextPart[];
  details: ToolDetails;
}

export interface AgentTool<Args = Record<string, unknown>> {
  name: ToolName | string;
  label: string;
  description: string;
  parameters: TSchema;
  executionMode?: 'sequential';
  execute(callId: string, args: Args): Promise<ToolResult>;
}

export type CardKind = 'event' | 'todo' | 'reminder' | 'slot' | 'memory' | 'goal' | 'habit' | 'ask' | 'focus';
export type CardAction = 'query' | 'create' | 'update' | 'complete' | 'delete' | 'search';

export interface CardChip {
  icon?: 'bell' | 'repeat' | 'flag' | 'place' | 'note';
  text: string;
  quiet?: true;
}

export interface CardNote {
  tone: 'info' | 'good';
  text: string;
}

export interface UndoDescriptor {
  kind: 'event' | 'todo' | 'slot' | 'memory' | 'goal' | 'habit';
  id: string;
  op: 'remove' | 'patch' | 'restore' | 'recreate';
  patch?: Record<string, unknown>;
}

export interface DisplayCard {
  kind: CardKind;
  action: CardAction;
  title: string;
  time?: string;
  sub?: string;
  note?: string;
  place?: string;
  chips?: CardChip[];
  notes?: CardNote[];
  changes?: { field: string; from: string; to: string }[];
  items?: { id: string; title: string; time?: string; kind: string; done?: boolean }[];
  asked?: boolean;
  declined?: boolean;
  undoable?: boolean;
  undo?: UndoDescriptor;
  alternatives?: { field: '时间'; why: string; options: { label: string; startAt: string; endAt?: string }[] };
  dueFrom?: 'said' | 'turn' | 'unverified';
  priorityFrom?: 'said' | 'unverified';
}

export type WriteFailure = 'not-found' | 'not-written' | 'no-target';

export type WriteOutcome<Row = unknown> =
  | ({ ok: true; row: Row } & Record<string, unknown>)
  | { ok: false; why?: WriteFailure };

// ---------------------------------------------------------------------------------------------
// Constructors

export function toolOk(text: string, details: ToolDetails = {}): ToolResult {
  return { content: [{ type: 'text', text }], details };
}

export function toolDeclined(text: string, card?: DisplayCard): ToolResult {
  const details: ToolDetails = { declined: true };
  if (card) details.display = { ...card, declined: true };
  return { content: [{ type: 'text', text }], details };
}

export function toolError(text: string, userMessage: string): ToolResult {
  return { content: [{ type: 'text', text }], details: { error: true, userMessage } };
}

export function toolProtocolError(text: string, userMessage?: string): ToolResult {
  const details: ToolDetails = { error: true, protocol: true };
  if (userMessage !== undefined) details.userMessage = userMessage;
  return { content: [{ type: 'text', text }], details };
}

// ---------------------------------------------------------------------------------------------
// Failure reporting

export const LOCAL_ERROR_TEXT = '本机处理时出了错 —— 再说一次试试';

/** The part of the ports failure reporting needs. */
export interface TelemetryPorts {
  telemetry?: {
    toolFailure(place: string, error: { name: string; message: string; stack?: string }): void;
    staleWrite?(tool: string, method: string): void;
  };
}

function asError(value: unknown): { name: string; message: string; stack?: string } {
  if (value instanceof Error) return { name: value.name || 'Error', message: value.message, stack: value.stack };
  if (value && typeof value === 'object') {
    const v = value as { name?: unknown; message?: unknown; stack?: unknown };
    return {
      name: typeof v.name === 'string' && v.name ? v.name : 'Error',
      message: typeof v.message === 'string' ? v.message : safeString(value),
      stack: typeof v.stack === 'string' ? v.stack : undefined,
    };
  }
  return { name: 'Error', message: safeString(value) };
}

function safeString(value: unknown): string {
  try {
    return String(value);
  } catch {
    return '(无法读出的错误)';
  }
}

/** Hands a thrown value to the telemetry port; never throws, even when the telemetry does. */
export function reportToolFailure(ports: TelemetryPorts | undefined, place: string, error: unknown): void {
  try {
    const e = asError(error);
    ports?.telemetry?.toolFailure(place, e);
  } catch {
    // Reporting is best effort: the tool's answer matters more than the log line.
  }
}

export interface FailureHint {
  kind?: CardKind;
  action?: CardAction;
  title?: string;
}

/** The answer of a tool whose body threw. */
export function toolFailureCard(
  ports: TelemetryPorts | undefined,
  tool: string,
  noun: string,
  error: unknown,
  hint: FailureHint = {},
): ToolResult {
  reportToolFailure(ports, tool, error);
  let e: { name: string; message: string };
  try {
    e = asError(error);
  } catch {
    e = { name: 'Error', message: '' };
  }
  const title = typeof hint?.title === 'string' && hint.title.trim() ? hint.title.trim() : noun;
  const result = toolError(`${noun}操作失败:${e.message}`, LOCAL_ERROR_TEXT);
  result.details.display = {
    kind: hint?.kind ?? 'todo',
    action: hint?.action ?? 'update',
    title,
    undoable: false,
    notes: [
      { tone: 'info', text: `本机出错(${e.name || 'Error'})—— 这一条没做成` },
      { tone: 'info', text: '详细原因留在这台电脑上了:设置 → 导出本机数据,把那份文件发给我们就能看到' },
    ],
  };
  return result;
}

/** Runs a decoration; a throw is reported under the place and the fallback stands in. */
export function guarded<T>(ports: TelemetryPorts | undefined, place: string, fn: () => T, fallback: T): T {
  try {
    return fn();
  } catch (error) {
    reportToolFailure(ports, place, error);
    return fallback;
  }
}

// ---------------------------------------------------------------------------------------------
// Write outcomes

const staleWarned = new Set<string>();

/** Whether a repository write failed. A foreign port that answers nothing counts as success. */
export function isWriteFailed(ports: TelemetryPorts | undefined, tool: string, method: string, result: unknown): boolean {
  if (result === undefined || result === null || typeof result === 'string') {
    const key = `${tool}.${method}`;
    if (!staleWarned.has(key)) {
      staleWarned.add(key);
      console.warn('[wrote] 这个宿主没按 WriteOutcome 给结果,已当成功处理:', key);
      try {
        ports?.telemetry?.staleWrite?.(tool, method);
      } catch {
        // Only a diagnostic.
      }
    }
    return false;
  }
  return typeof result === 'object' && (result as { ok?: unknown }).ok === false;
}

/** Tests only. */
export function resetStaleWritesForTests(): void {
  staleWarned.clear();
}

/** The id a create answered: a text is the id itself, else the written row's id. */
export function createdId(result: unknown): string | undefined {
  if (typeof result === 'string') return result || undefined;
  const id = (result as { row?: { id?: unknown } } | null | undefined)?.row?.id;
  return typeof id === 'string' && id ? id : undefined;
}

// ---------------------------------------------------------------------------------------------
// Time arguments

const INSTANT_RE = new RegExp(INSTANT_PATTERN);
const DAY_RE = new RegExp(DAY_PATTERN);
const INSTANT_PARTS_RE =
  /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?(?:\.(\d{1,9}))?(Z|([+-])(\d{2}):?(\d{2}))$/;
const OFFSET_RE = /(Z|([+-])(\d{2}):?(\d{2}))$/;

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function realDate(year: number, month: number, day: number): boolean {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

/**
 * Milliseconds of an instant text in the tools' form, or NaN when its date or clock does not
 * exist. The engine's own parser rolls 2026-02-30 over into March and takes 24:00, so the digits
 * are checked here instead.
 */
export function parseInstantText(text: string): number {
  const m = INSTANT_PARTS_RE.exec(text);
  if (!m) return NaN;
  const [year, month, day, hour, minute] = [1, 2, 3, 4, 5].map((i) => Number(m[i]));
  const second = m[6] === undefined ? 0 : Number(m[6]);
  if (!realDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return NaN;
  let offset = 0;
  if (m[8] !== 'Z') {
    const oh = Number(m[10]);
    const om = Number(m[11]);
    if (oh > 23 || om > 59) return NaN;
    offset = (m[9] === '-' ? -1 : 1) * (oh * 60 + om);
  }
  const fraction = m[7] ? Number(m[7].slice(0, 3).padEnd(3, '0')) : 0;
  const utc = Date.UTC(year, month - 1, day, hour, minute, second, fraction);
  // Date.UTC maps years 0–99 onto the 1900s; setting the year puts them back.
  const d = new Date(utc);
  if (year < 100) d.setUTCFullYear(year);
  return d.getTime() - offset * 60_000;
}

/** Milliseconds of a stored or sent instant; texts in the tools' form are checked digit by digit. */
export function instantMs(value: unknown): number {
  if (typeof value !== 'string' || !value) return NaN;
  return INSTANT_RE.test(value) ? parseInstantText(value) : Date.parse(value);
}

function offsetMinutes(text: string): number | null {
  const m = OFFSET_RE.exec(text);
  if (!m) return null;
  if (m[1] === 'Z') return 0;
  return (m[2] === '-' ? -1 : 1) * (Number(m[3]) * 60 + Number(m[4]));
}

export function formatOffset(minutes: number): string {
  const sign = minutes < 0 ? '-' : '+';
  const abs = Math.abs(minutes);
  return `${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
}

type Named = readonly (readonly [string, unknown])[];

function checkSameOffset(instants: Named, zone: string | undefined): string | null {
  const offsets = instants
    .filter(([, v]) => typeof v === 'string' && v !== '')
    .map(([field, v]) => ({ field, raw: v as string, offset: offsetMinutes(v as string) }))
    .filter((o): o is { field: string; raw: string; offset: number } => o.offset !== null);
  if (offsets.length < 2) return null;
  const first = offsets[0];
  const other = offsets.find((o) => o.offset !== first.offset);
  if (!other) return null;
  let text =
    `这一次调用里的时间偏移对不上:${first.field} 是 ${formatOffset(first.offset)},而 ${other.field} 是 ` +
    `${formatOffset(other.offset)}(${first.raw} / ${other.raw})。同一件事的开始和结束不可能在两个时区里。`;
  const at = parseInstantText(first.raw);
  const zoneOffset = Number.isFinite(at) ? zoneOffsetMinutes(at, zone) : null;
  text +=
    zoneOffset !== null && zone
      ? `用户在 ${zone},那一刻是 ${formatOffset(zoneOffset)} —— 两个都照这个写。`
      : '把它们统一成同一个偏移,照系统提示「当前时刻」那一行写。';
  return text + '我不替你换算:改错一个就是把一条差几小时的日程写进用户的日历。';
}

/** The first problem of the time arguments of a call, or null. */
export function checkToolTimes(instants: Named, days: Named, zone?: string): string | null {
  for (const [field, value] of instants) {
    if (value === undefined || value === null || value === '') continue;
    if (typeof value !== 'string') return `${field} 必须是字符串时间`;
    if (INSTANT_RE.test(value)) {
      if (!Number.isFinite(parseInstantText(value))) {
        return `${field}(${value})不是一个真实存在的时刻 —— 形状对,但这个日期/时间不存在。照系统提示「当前时刻」那一行推算一次再发`;
      }
      continue;
    }
    return (
      `${field}(${value})缺少时区偏移。时间要写成带偏移的 ISO 8601,如 2026-09-05T15:00:00+08:00,或以 Z 结尾表示 UTC。` +
      '带上偏移重发一次 —— 我不替你猜时区,猜错就是把一条差几小时的日程写进用户的日历。'
    );
  }
  for (const [field, value] of days) {
    if (value === undefined || value === null || value === '') continue;
    if (typeof value !== 'string') return `${field} 必须是字符串日期`;
    if (DAY_RE.test(value)) {
      const [y, m, d] = value.split('-').map(Number);
      if (!realDate(y, m, d)) {
        return (
          `${field}(${value})不是一个真实存在的日期 —— 形状对,但这一天不存在(月要在 01–12,日要在那个月里)。` +
          '照系统提示「当前时刻」那一行推算一次再发,别把算错的日期当成合法值'
        );
      }
      continue;
    }
    return `${field}(${value})要写成纯日期 YYYY-MM-DD,如 2026-09-05(这里问的是哪一天,不是哪一刻)`;
  }
  const known = zone && partsInZone(0, zone) ? zone : undefined;
  return checkSameOffset(instants, known);
}

export const END_BEFORE_START_USER_TEXT = '结束时间比开始时间早,这条没记上';

export function endAfterStartError(startAt: unknown, endAt: unknown): string | null {
  const start = instantMs(startAt);
  const end = instantMs(endAt);
  if (!Number.isFinite(start) || !Number.isFinite(end) || end > start) return null;
  return (
    `结束时间必须晚于开始时间:现在 startAt=${String(startAt)} endAt=${String(endAt)}` +
    (end === start ? '(时长为零)' : '(倒挂)') +
    '。要整体平移一段时间就同时给新的 startAt 与 endAt;只想改开始时刻就别传 endAt,结束会跟着保持原时长'
  );
}
