// The texts of the morning brief and the evening review: what the notification, the toast and the
// chat cards say about today's events and to-dos.

import { nowMs } from '../schedule/clock';
import { dayKey, occurrencesOn } from '../schedule/records';
import type { Occurrence, ScheduleEvent, Todo } from '../schedule/records';
import { clockText } from './time';

export interface MorningBrief {
  title: string;
  /** Lines separated by a line break. */
  body: string;
}

export interface EveningReview {
  text: string;
  /** To-dos not done and due by the end of today. */
  undone: number;
}

const BRIEF_LINES = 3;

/** Today's occurrences by start: all-day and timed apart, and the open to-dos of any day. */
export function todayAtAGlance(events: readonly ScheduleEvent[], todos: readonly Todo[], now = nowMs()) {
  const occ = occurrencesOn(events, dayKey(now));
  return {
    occ,
    timed: occ.filter((o) => !o.event.allDay),
    allDay: occ.filter((o) => o.event.allDay),
    open: todos.filter((t) => !t.done),
  };
}

export const greetingName = (nickname: string): string => nickname.trim() || '你好';

const startText = (o: Occurrence): string => clockText(Date.parse(o.startAt));

export function buildMorningBrief(
  nickname: string,
  events: readonly ScheduleEvent[],
  todos: readonly Todo[],
  extra = '',
): MorningBrief {
  const { occ, timed, allDay, open } = todayAtAGlance(events, todos);
  const greeting = `早,${greetingName(nickname)}。`;
  const first = timed[0];
  const firstText = first ? `${startText(first)} ${first.event.title}` : '';
  let title: string;
  if (occ.length === 0) title = `${greeting}今天没有安排。`;
  else if (first && occ.length === 1) title = `${greeting}今天 1 件事,${firstText}。`;
  else if (first) title = `${greeting}今天 ${occ.length} 件事,最早 ${firstText}。`;
  else title = `${greeting}今天 ${occ.length} 件事。`;

  const lines = [...allDay.map((o) => ({ o, at: '全天' })), ...timed.map((o) => ({ o, at: startText(o) }))]
    .slice(0, BRIEF_LINES)
    .map(({ o, at }) => `${at}  ${o.event.title}${o.event.location ? ` · ${o.event.location}` : ''}`);
  if (occ.length > BRIEF_LINES) lines.push(`还有 ${occ.length - BRIEF_LINES} 件`);
  const tail = [extra, open.length > 0 ? `${open.length} 条待办` : ''].filter((part) => part !== '').join(' · ');
  if (tail) lines.push(tail);
  return { title, body: lines.join('\n') };
}

/** The to-dos the evening review counts: done today, and open ones due by the end of today. */
export function reviewCounts(todos: readonly Todo[], now = nowMs()) {
  const today = dayKey(now);
  const end = new Date(now);
  end.setHours(23, 59, 59, 999);
  const done = todos.filter((t) => t.done && t.doneAt !== undefined && dayKey(t.doneAt) === today);
  const undone = todos.filter((t) => {
    if (t.done || !t.dueAt) return false;
    const due = Date.parse(t.dueAt);
    return Number.isFinite(due) && due <= end.getTime();
  });
  return { done, undone };
}

export function buildEveningReview(_events: readonly ScheduleEvent[], todos: readonly Todo[]): EveningReview {
  const { done, undone } = reviewCounts(todos);
  const total = done.length + undone.length;
  if (total === 0) return { text: '今天没有待办到期。', undone: 0 };
  const tail = undone.length > 0 ? `还有 ${undone.length} 条未完成,要顺延到明天吗?` : '全部清完,漂亮。';
  return { text: `今天完成 ${done.length}/${total} 项待办。${tail}`, undone: undone.length };
}
