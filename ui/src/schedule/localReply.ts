// The chat's answer when no language model answers: fixed replies chosen by keyword rules, with a
// draft to confirm when the line reads as something to remember or to schedule, released a couple
// of characters at a time so it reads like a streamed answer. A line that asks is never drafted:
// a question about today, tomorrow or this week is answered from the schedule, and so is a yes
// right after the offer to go through tomorrow.
import dayjs from 'dayjs';
import { nowMs } from './clock';
import type { Draft } from './draft';
import { parseQuickAdd } from './quickAdd';
import { dayKey, dueDayOf, occurrencesOn, startOfWeek, todoHasTime, type ScheduleEvent, type Todo } from './records';

// The separators after the memory word are read in their full-width forms too, since that is
// what a Chinese input method types ("记住:" and "记住：" mean the same).
const MEMORY_RE = /(?:记住|记好|以后记得)[,:，： ]*([^\n]{2,})/;
const SCHEDULE_RE = /记|安排|会议|开会|提醒|待办|日程|约|去|买|交|回复/;
const STRAIN_RE = /累|烦|难受|焦虑|压力|睡不着/;
const QUESTION_RE = /[?？]\s*$|什么|几点|哪|吗|有没有/;
// A yes to the offer to go through tomorrow: a yes word, the offer's own words said back ("帮我顺一遍",
// "把明天的事理一下"), or both; anything more is a line of its own.
const YES_WORD_RE = /^(?:好啊|好呀|好吧|好的|好|行啊|行|嗯嗯|嗯|可以啊|可以|要的|要)+/;
const OFFER_VERB_RE = /顺|捋|理/;
const OFFER_WORDS_RE = /帮我|给我|替我|麻烦你|你|就|那|先|把|明天的事情?|明天的安排|明天|一遍|一下|一顺|一捋|一理|顺|捋|理|吧|呀|啊|呗|嘛|哈/g;

/** Whether a line takes up the offer to go through tomorrow. */
function takesUpOffer(text: string): boolean {
  const said = text.replace(/[\s。.!！~～,，、]/g, '');
  const yes = YES_WORD_RE.exec(said);
  const rest = yes ? said.slice(yes[0].length) : said;
  if (!yes && !OFFER_VERB_RE.test(rest)) return false;
  return rest.replace(OFFER_WORDS_RE, '') === '';
}

export const MEMORY_NOTE = '写入后可在 设置 · AI 与隐私 里随时查看、修改或删除';
export const DEFAULT_REPLY = '在的。想记点什么、排个日程,或者聊聊今天的安排,都可以直接说。';
export const STRAIN_REPLY = '听起来这几天压得有点紧。要我帮你把明天的事先顺一遍吗?也可以只是说说,我听着。';

/** What the reply may read besides the line: the schedule, and the reply just before the line. */
export interface ReplyContext {
  events?: readonly ScheduleEvent[];
  todos?: readonly Todo[];
  previousReply?: string;
}

type Span = 'today' | 'tomorrow' | 'week';

const SPANS: readonly [Span, RegExp][] = [
  ['today', /今天|今日|今晚/],
  ['tomorrow', /明天|明日|明早|明晚/],
  ['week', /这周|本周|这个?星期|这礼拜/],
];

const SPAN_WORD: Record<Span, string> = { today: '今天', tomorrow: '明天', week: '这周接下来' };

/** The days a span covers, from today's clock: today, tomorrow, or today to the week's last day. */
function spanDays(span: Span): dayjs.Dayjs[] {
  const today = dayjs(nowMs()).startOf('day');
  if (span === 'today') return [today];
  if (span === 'tomorrow') return [today.add(1, 'day')];
  const last = startOfWeek(today).add(6, 'day');
  const days: dayjs.Dayjs[] = [];
  for (let d = today; !d.isAfter(last, 'day'); d = d.add(1, 'day')) days.push(d);
  return days;
}

const hm = (iso: string) => dayjs(iso).format('HH:mm');

/** One day's lines in order: all-day events, then events and timed to-dos by time, then to-dos due that day without a time. */
function dayLines(day: dayjs.Dayjs, events: readonly ScheduleEvent[], todos: readonly Todo[]): string[] {
  const key = dayKey(day);
  const allDay: string[] = [];
  const timed: { at: number; line: string }[] = [];
  const loose: string[] = [];
  for (const o of occurrencesOn(events, day.toDate())) {
    const where = o.event.location ? `(${o.event.location})` : '';
    if (o.event.allDay) allDay.push(`全天 ${o.event.title}${where}`);
    else timed.push({ at: Date.parse(o.startAt), line: `${hm(o.startAt)}${o.endAt ? '–' + hm(o.endAt) : ''} ${o.event.title}${where}` });
  }
  for (const t of todos) {
    if (t.done || dueDayOf(t) !== key) continue;
    if (todoHasTime(t)) timed.push({ at: Date.parse(t.dueAt!), line: `${hm(t.dueAt!)} 待办:${t.title}` });
    else loose.push(`待办:${t.title}`);
  }
  timed.sort((a, b) => a.at - b.at);
  return [...allDay, ...timed.map((t) => t.line), ...loose];
}

/** What is on in the span, in order, or that nothing is. */
export function agendaReply(span: Span, events: readonly ScheduleEvent[] = [], todos: readonly Todo[] = []): string {
  const days = spanDays(span);
  const lines =
    span === 'week'
      ? days.flatMap((d) => dayLines(d, events, todos).map((l) => `${d.format('M月D日')} 周${'日一二三四五六'.charAt(d.day())} ${l}`))
      : dayLines(days[0], events, todos);
  if (lines.length === 0) return `${SPAN_WORD[span]}没有安排。`;
  return `${SPAN_WORD[span]}的安排:\n${lines.map((l) => '- ' + l).join('\n')}`;
}

/** "今天 10:00" for a time today, else "3月4日 10:00". */
function whenText(iso: string): string {
  const at = dayjs(iso);
  return (at.isSame(dayjs(nowMs()), 'day') ? '今天' : at.format('M月D日')) + ' ' + at.format('HH:mm');
}

export function fallbackReply(text: string, context: ReplyContext = {}): { text: string; draft?: Draft } {
  const memory = MEMORY_RE.exec(text);
  if (memory) {
    const title = [...memory[1]].slice(0, 80).join('').replace(/[。.!！]+$/, '').trim();
    if (title) {
      return {
        text: '好,这件事想让我长期记住的话,确认一下:',
        draft: { kind: 'memory', title, note: MEMORY_NOTE },
      };
    }
  }
  // The offer of the strain reply is kept: a yes right after it goes through tomorrow.
  if (context.previousReply === STRAIN_REPLY && takesUpOffer(text)) {
    return { text: agendaReply('tomorrow', context.events, context.todos) };
  }
  const asks = QUESTION_RE.test(text);
  if (asks) {
    const span = SPANS.find(([, re]) => re.test(text))?.[0];
    if (span) return { text: agendaReply(span, context.events, context.todos) };
  }
  if (!asks && SCHEDULE_RE.test(text) && text.length <= 60) {
    const draft = parseQuickAdd(text);
    const kind = draft.kind === 'todo' ? '待办' : '日程';
    const at = draft.startAt ?? draft.dueAt;
    if (at && Date.parse(at) < nowMs()) {
      return { text: `好,帮你整理成一条${kind} —— 不过${whenText(at)} 已经过了,确认前改一下时间:`, draft };
    }
    return {
      text: draft.kind === 'todo' ? '好,帮你整理成一条待办,确认一下:' : '好,帮你整理成一条日程,确认一下细节:',
      draft,
    };
  }
  if (STRAIN_RE.test(text)) return { text: STRAIN_REPLY };
  return { text: DEFAULT_REPLY };
}

function pause(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener('abort', done, { once: true });
  });
}

/** Releases the text two code points at a time with a short random pause after each piece. */
export async function* simulateTyping(text: string, signal?: AbortSignal): AsyncGenerator<string> {
  const points = Array.from(text);
  for (let i = 0; i < points.length; i += 2) {
    if (signal?.aborted) return;
    yield points.slice(i, i + 2).join('');
    await pause(16 + Math.random() * 26, signal);
  }
}
