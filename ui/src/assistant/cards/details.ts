// The smaller parts of a card: the time-zone hint under a time the model wrote in another zone,
// the marks on a time or priority the user's words did not back, and the rows of a call's
// arguments.
import type { DisplayCard } from '../contract/contract';

const OFFSET = /(?:([Zz])|([+-])(\d{2}):?(\d{2}))$/;
const WALL = /^\d{4}-(\d{2})-(\d{2})T(\d{2}):(\d{2})/;
const MINUS = '\u2212';

/** "原文按 UTC+8:3月1日 09:00" when the call's time was written in another zone than this device's. */
export function timeZoneHint(args: Record<string, unknown> | undefined): string | undefined {
  if (!args || typeof args !== 'object' || args.allDay === true) return undefined;
  const text = typeof args.dueAt === 'string' ? args.dueAt : typeof args.startAt === 'string' ? args.startAt : undefined;
  if (text === undefined) return undefined;
  const offset = OFFSET.exec(text);
  const wall = WALL.exec(text);
  if (!offset || !wall) return undefined;
  const minutes = offset[1] ? 0 : (offset[2] === '-' ? -1 : 1) * (Number(offset[3]) * 60 + Number(offset[4]));
  const at = Date.parse(text);
  if (!Number.isFinite(at)) return undefined;
  const device = -new Date(at).getTimezoneOffset();
  if (device === minutes) return undefined;
  const abs = Math.abs(minutes);
  const zone = `UTC${minutes < 0 ? MINUS : '+'}${Math.floor(abs / 60)}${abs % 60 ? ':' + String(abs % 60).padStart(2, '0') : ''}`;
  return `原文按 ${zone}:${Number(wall[1])}月${Number(wall[2])}日 ${wall[3]}:${wall[4]}`;
}

export interface ProvenanceMark {
  label: string;
  text: string;
  strong: boolean;
}

export function provenanceMarks(display: Pick<DisplayCard, 'dueFrom' | 'priorityFrom'>): ProvenanceMark[] {
  const marks: ProvenanceMark[] = [];
  if (display.dueFrom === 'unverified') marks.push({ label: '时间', text: '没核过 —— 没有你的原话可对', strong: true });
  else if (display.dueFrom === 'turn') marks.push({ label: '时间', text: '按你这轮别处的话对上的,不是这半句里说的', strong: false });
  if (display.priorityFrom === 'unverified') marks.push({ label: '优先级', text: '没核过 —— 这一轮没听见你说', strong: true });
  return marks;
}

export const ARG_VALUE_MAX = 120;

export interface ArgRow {
  key: string;
  value: string;
  clipped: boolean;
}

function argText(value: unknown): string {
  if (typeof value === 'string') return value === '' ? "''(空字符串)" : value;
  if (value === null) return 'null';
  if (typeof value === 'object') {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

export function argRows(args: unknown): ArgRow[] {
  if (!args || typeof args !== 'object' || Array.isArray(args)) return [];
  const proto = Object.getPrototypeOf(args);
  if (proto !== Object.prototype && proto !== null) return [];
  const rows: ArgRow[] = [];
  for (const [key, value] of Object.entries(args)) {
    if (value === undefined) continue;
    const text = argText(value);
    const clipped = text.length > ARG_VALUE_MAX;
    rows.push({ key, value: clipped ? text.slice(0, ARG_VALUE_MAX) : text, clipped });
  }
  return rows;
}
