// One-line entries of the mini bar and the to-do list capture to-dos only: a leading colon hands
// the line to the assistant, a line that holds only a time is refused, anything else becomes a
// to-do with an optional due time. `timeMarks` says which characters the overlay behind the
// input highlights while the user types.
import type { Draft } from './draft';
import {
  EVENING_RE,
  REPEAT_WORDS_RE,
  REQUEST_PREFIX_RE,
  STANDALONE_RANGE_RE,
  cleanTitle,
  parseClockTime,
  parseDayWord,
  parseRepeatWords,
  stripRequestPrefix,
  type Span,
} from './quickAdd';
import { nowMs } from './clock';

export const ONLY_TIME_TEXT = '这条只有时间,没说要做什么';
export const QUESTION_RE = /[吗呢?？]\s*$|什么|谁|怎么|怎样|如何|多少|哪|为什么|是否|有没有|能不能|行不行/;
export const TALK_PREFIX_RE = /^[:：]\s*/;

export type QuickEntry =
  | { kind: 'talk'; carry: string }
  | { kind: 'todo'; draft: Draft; onlyTime: boolean };

export type MarkKind = 'repeat' | 'date' | 'clock';
export interface Mark {
  start: number;
  end: number;
  kind: MarkKind;
}
export type EntryKind = 'chat' | 'mini' | 'list';

const REPEAT_ONLY_RE = new RegExp(`^(?:${REPEAT_WORDS_RE.source}|[\\s,，。.、])*$`);

export function classifyQuickEntry(text: string): QuickEntry {
  const line = text.trim();
  const talk = TALK_PREFIX_RE.exec(line);
  if (talk) return { kind: 'talk', carry: line.slice(talk[0].length) };
  return { kind: 'todo', ...parseQuickTodo(line) };
}

export function parseQuickTodo(text: string): { draft: Draft; onlyTime: boolean } {
  const line = text.trim();
  const question = QUESTION_RE.test(line);
  if (question || REPEAT_WORDS_RE.test(line)) {
    return { draft: { kind: 'todo', title: line }, onlyTime: !question && REPEAT_ONLY_RE.test(line) };
  }
  const dayWord = parseDayWord(stripRequestPrefix(line));
  const clock = parseClockTime(dayWord.rest, { bareHourPmMax: 6 });
  let time = clock.time;
  // "今晚8点" is eight in the evening here just as in quick add.
  if (time && EVENING_RE.test(line) && !clock.assumedPm && time.hour >= 1 && time.hour <= 11) {
    time = { hour: time.hour + 12, minute: time.minute };
  }

  let rest = clock.rest;
  if (clock.end) rest = rest.replace(STANDALONE_RANGE_RE, '$1');
  const title = cleanTitle(rest)
    .replace(/\s+/g, ' ')
    .replace(/^[的地\s,，。.、]+/, '')
    .replace(/[\s,，。.、]+$/, '')
    .trim();

  let base: Date;
  if (dayWord.explicit) base = dayWord.day;
  else {
    base = new Date(nowMs());
    base.setHours(0, 0, 0, 0);
  }
  let due: Date | undefined;
  if (time) due = new Date(base.getFullYear(), base.getMonth(), base.getDate(), time.hour, time.minute, 0, 0);
  else if (dayWord.explicit) due = new Date(base.getFullYear(), base.getMonth(), base.getDate(), 21, 0, 0, 0);

  const draft: Draft = { kind: 'todo', title: title || line };
  if (due) draft.dueAt = due.toISOString();
  return { draft, onlyTime: title === '' };
}

/** Maps a position of a text in which the given phrases were each replaced by one space back to the text before. */
function unshift(position: number, replaced: readonly Span[]): number {
  let shift = 0;
  for (const [start, end] of replaced) {
    if (start - shift < position) shift += end - start - 1;
  }
  return position + shift;
}

function mapSpan(span: Span, layers: readonly (readonly Span[])[]): Span {
  let [start, endLast] = [span[0], span[1] - 1];
  for (const layer of layers) {
    start = unshift(start, layer);
    endLast = unshift(endLast, layer);
  }
  return [start, endLast + 1];
}

export function timeMarks(value: string, entry: EntryKind = 'chat'): Mark[] {
  const lead = value.length - value.trimStart().length;
  const line = value.trim();
  if (!line) return [];

  if (entry === 'mini') {
    const talk = TALK_PREFIX_RE.exec(line);
    if (!talk) return timeMarks(value, 'list');
    const offset = lead + talk[0].length;
    return timeMarks(value.slice(offset), 'chat').map((m) => ({ ...m, start: m.start + offset, end: m.end + offset }));
  }
  if (entry === 'list' && (REPEAT_WORDS_RE.test(line) || QUESTION_RE.test(line))) return [];

  const prefix = REQUEST_PREFIX_RE.exec(line);
  const base = lead + (prefix ? prefix[0].length : 0);
  const text = prefix ? line.slice(prefix[0].length) : line;

  const marks: Mark[] = [];
  let repeatSpans: Span[] = [];
  let afterRepeat = text;
  if (entry === 'chat') {
    const repeat = parseRepeatWords(text);
    repeatSpans = repeat.spans;
    afterRepeat = repeat.rest;
    for (const [start, end] of repeat.spans) marks.push({ start, end, kind: 'repeat' });
  }
  const dayWord = parseDayWord(afterRepeat);
  const daySpans: Span[] = [];
  if (dayWord.explicit) {
    daySpans.push(dayWord.span);
    const [start, end] = mapSpan(dayWord.span, [repeatSpans]);
    marks.push({ start, end, kind: 'date' });
  }
  const clock = parseClockTime(dayWord.rest, { bareHourPmMax: entry === 'list' ? 6 : 7 });
  for (const span of clock.spans) {
    const [start, end] = mapSpan(span, [daySpans, repeatSpans]);
    marks.push({ start, end, kind: 'clock' });
  }

  marks.sort((a, b) => a.start - b.start);
  if (entry === 'list' && !parseQuickTodo(line).draft.dueAt) return [];

  // A clock phrase merged across the space left by a removed repetition word can reach over
  // that word; a mark never starts inside the one before it.
  const out: Mark[] = [];
  for (const m of marks) {
    let start = Math.max(m.start + base, out.length ? out[out.length - 1].end : 0);
    let end = m.end + base;
    while (start < end && /\s/.test(value[start])) start += 1;
    while (end > start && /\s/.test(value[end - 1])) end -= 1;
    if (end > start) out.push({ start, end, kind: m.kind });
  }
  return out;
}
