// What the model is told about the user's present before every turn: the time with today's,
// tomorrow's and the day after's dates in the user's zone, the nickname, the reply language, the
// newest remembered facts and the next seven days. Each part is read on its own; a part that
// cannot be read becomes a sentence that forbids concluding there is nothing.
import { guarded, reportToolFailure } from '../contract/contract';
import { horizonNote, oneLine, shortStamp } from '../contract/phrasing';
import type { AgentPorts } from '../ports/ports';
import type { MemoryHit } from '../contract/contract';
import {
  WEEKDAY_NAMES,
  addDaysToKey,
  dayKeyOf,
  pad,
  partsInZone,
  reportBadTimeZone,
  useZoneTelemetry,
  weekdayOfKey,
  zoneToday,
} from '../contract/zones';

export const CONTEXT_MEMORY_LIMIT = 8;
export const CONTEXT_MEMORY_LINES = 20;
export const FACT_LINE_MAX = 200;
export const SCHEDULE_DAYS = 7;

export const MEMORY_UNREAD_TEXT = '(这会儿没读到记忆 —— 不是没有,是没读到;别替用户断言「你没说过」)';
export const SCHEDULE_UNREAD_TEXT =
  '(这会儿没读到日程与待办 —— 不是没有安排,是没读到;别替用户断言「你没有安排」,要看清单让他稍后再问)';
export const SCHEDULE_EMPTY_TEXT = '(近期没有任何日程与未完成待办)';
export const ABOUT_ID_SECTION =
  '# 关于 id\n⚠ 方括号里的 id 是内部标识,只用来调工具定位,**不要读给用户**;说那条事情时用它的标题。';

export interface TurnContext {
  nickname?: string;
  replyLang?: 'en';
  now: [string, string];
  memoryFacts?: string[];
  scheduleBrief: string;
  slotBrief?: string;
}

type ContextPorts = Pick<AgentPorts, 'repo' | 'clock' | 'persona' | 'telemetry'>;

const withWeekday = (key: string) => `${key} ${WEEKDAY_NAMES[weekdayOfKey(key)]}`;

function localKey(ms: number, plusDays = 0): string {
  const d = new Date(ms);
  const day = new Date(d.getFullYear(), d.getMonth(), d.getDate() + plusDays);
  return dayKeyOf({ year: day.getFullYear(), month: day.getMonth() + 1, day: day.getDate() });
}


export function currentTimeLine(now: number, zone: string): string {
  const p = partsInZone(now, zone);
  if (p) {
    const weekday = WEEKDAY_NAMES[p.weekday] ?? '';
    return `${dayKeyOf(p)} ${pad(p.hour % 24)}:${pad(p.minute)}${weekday ? ' ' + weekday : ''}(${zone})`;
  }
  reportBadTimeZone(zone, 'assemble.formatNow');
  const d = new Date(now);
  return `${localKey(now)} ${pad(d.getHours())}:${pad(d.getMinutes())} ${WEEKDAY_NAMES[d.getDay()]}`;
}

/** Today, tomorrow and the day after as calendar days of the zone (never now plus 24 hours). */
export function relativeDatesLine(now: number, zone: string): string {
  const today = zoneToday(now, zone, 'assemble.relativeDates');
  const days = today
    ? [0, 1, 2].map((n) => withWeekday(addDaysToKey(today, n)))
    : [0, 1, 2].map((n) => localKey(now, n));
  return `今天=${days[0]} · 明天=${days[1]} · 后天=${days[2]}(相对日期直接用这里的值,不要自己推算)`;
}

const cut = (text: string, max: number) => Array.from(text).slice(0, max).join('');

function factLine(hit: MemoryHit, zone: string): string {
  let prefix = '';
  if (hit.kind === 'observed') {
    const ms = Date.parse(hit.at);
    const p = Number.isFinite(ms) ? partsInZone(ms, zone) : null;
    prefix = p ? `(观察·${p.month}月${p.day}日)` : '(观察)';
  } else if (hit.kind !== 'said') prefix = '(来源未记)';
  return cut(`[id=${hit.id}] ${prefix}${oneLine(hit.text)}`, FACT_LINE_MAX);
}

async function memoryLines(ports: ContextPorts, zone: string): Promise<string[] | undefined> {
  try {
    const facts = await ports.repo.searchMemory('', CONTEXT_MEMORY_LIMIT);
    const total = typeof ports.repo.countMemory === 'function' ? await ports.repo.countMemory() : undefined;
    const lines = facts.map((f) => factLine(f, zone));
    const n = facts.length;
    let note = '';
    if (n > 0 && total === undefined) {
      note = `(这里是最近 ${n} 条,不一定是全部 —— 用户问「你记得什么」时用 memory search 查,别照着这份念)`;
    } else if (total !== undefined && total > n) {
      note = `(共 ${total} 条,这里只有最近 ${n} 条 —— 用户问「你记得什么」时用 memory search 查全,别照着这份念)`;
    } else if (n > 0) note = `(共 ${total} 条,这里全都在)`;
    const listed = note ? [...lines.slice(0, CONTEXT_MEMORY_LINES - 1), note] : lines;
    return listed.length ? listed : undefined;
  } catch (error) {
    reportToolFailure(ports, 'assemble:memory', error);
    return [MEMORY_UNREAD_TEXT];
  }
}

async function scheduleBrief(ports: ContextPorts, now: number, zone: string): Promise<string> {
  try {
    const upcoming = await ports.repo.listUpcoming(SCHEDULE_DAYS);
    const lines = [
      ...upcoming.events.map(
        (e) => `[id=${e.id}] ${shortStamp(e.startAt)} ${oneLine(e.title)}${e.location ? `(${oneLine(e.location)})` : ''}`,
      ),
      ...upcoming.todos.map(
        (t) => `[id=${t.id}] 待办:${oneLine(t.title)}${t.dueAt ? `(截止 ${shortStamp(t.dueAt)})` : ''}`,
      ),
    ];
    if (lines.length === 0) lines.push(SCHEDULE_EMPTY_TEXT);
    const note = horizonNote(upcoming.truncated, upcoming.horizonDays, now, zone);
    if (note) lines.push(note);
    return lines.join('\n');
  } catch (error) {
    reportToolFailure(ports, 'assemble:schedule', error);
    return SCHEDULE_UNREAD_TEXT;
  }
}

async function slotBrief(ports: ContextPorts, now: number, zone: string): Promise<string | undefined> {
  if (typeof ports.repo.listSlotsRange !== 'function') return undefined;
  const today = zoneToday(now, zone, 'assemble.isoDayIn');
  if (!today) return undefined;
  const last = addDaysToKey(today, SCHEDULE_DAYS);
  try {
    const slots = await ports.repo.listSlotsRange(today, last);
    const lines = slots.map(
      (s) => `[id=${s.id}] 工时:${shortStamp(s.startAt)} ${oneLine(s.todoTitle ?? s.todoId)}${s.done ? '(已做完)' : ''}`,
    );
    if (lines.length === 0) lines.push('(这段时间没有排任何工时)');
    lines.push(
      `(工时这份只列到 ${last} 为止 —— 再往后我这儿看不到。要看更远的某一天,用 slot(action=query, day=…) 单独问那天,别一天一天往后试)`,
    );
    return lines.join('\n');
  } catch (error) {
    reportToolFailure(ports, 'assemble:slots', error);
    return undefined;
  }
}

export async function buildTurnContext(ports: ContextPorts): Promise<TurnContext> {
  useZoneTelemetry(ports.telemetry);
  const now = guarded(ports, 'assemble:clock', () => ports.clock.now(), Date.now());
  const zone = guarded(ports, 'assemble:clock', () => ports.clock.timeZone(), '');
  const nickname = guarded(ports, 'assemble:persona', () => ports.persona.nickname()?.trim() || undefined, undefined);
  const replyLang = guarded(ports, 'assemble:persona', () => ports.persona.replyLang(), 'zh');
  // Each read has its own guard inside: one that fails leaves its notice, never the others.
  const [memoryFacts, brief, slots] = await Promise.all([
    memoryLines(ports, zone),
    scheduleBrief(ports, now, zone),
    slotBrief(ports, now, zone),
  ]);
  const context: TurnContext = {
    now: [currentTimeLine(now, zone), relativeDatesLine(now, zone)],
    scheduleBrief: brief,
  };
  if (nickname) context.nickname = nickname;
  if (replyLang === 'en') context.replyLang = 'en';
  if (memoryFacts) context.memoryFacts = memoryFacts;
  if (slots !== undefined) context.slotBrief = slots;
  return context;
}

export async function buildSystemPrompt(ports: ContextPorts): Promise<string> {
  const context = await buildTurnContext(ports);
  const sections: string[] = [];
  const card = guarded(ports, 'assemble:persona', () => ports.persona.card(), '');
  if (card) sections.push(card);
  sections.push(`# 当前时刻\n${context.now.join('\n')}`);
  if (context.nickname) sections.push(`# 用户\n称呼用户为「${oneLine(context.nickname)}」。`);
  if (context.replyLang === 'en') {
    sections.push('# Language\nReply in English. Keep tool arguments and dates exactly as specified by the tool schema.');
  }
  if (context.memoryFacts) {
    sections.push(['# 你记得的事(用户已确认,自然引用不炫技)', ...context.memoryFacts.map((line) => `- ${line}`)].join('\n'));
  }
  sections.push(
    `# 近期日程与待办(来自用户本机,仅本轮可见)\n这就是用户完整的清单;要改或删时,把方括号里的 id 原样传给 item 工具。\n${context.scheduleBrief}`,
  );
  const firstWithId = sections.findIndex((s) => s.includes('[id='));
  if (firstWithId >= 0) sections.splice(firstWithId, 0, ABOUT_ID_SECTION);
  return sections.join('\n\n');
}
