// What the detail panels say about an item at a glance: its pills, its length, its day and time
// lines. Pure: the clock comes in as an argument.
import dayjs from 'dayjs';
import type { PillTone } from '../kit';
import { dayKey, isTodoOverdue, todoHasTime, type ScheduleEvent, type Todo } from './records';

export interface PillSpec {
  text: string;
  tone: PillTone;
}

export const MEETING_LINK_RE = /zoom|meet\.|teams\.|tencent|腾讯会议|voov|webex|feishu|飞书/i;

export interface OccurrenceTimes {
  start: number;
  end?: number;
}

/** One day's occurrence: the day at the event's local start clock, and its length after that. */
export function occurrenceTimes(event: ScheduleEvent, day: string): OccurrenceTimes {
  const first = dayjs(event.startAt);
  const start = dayjs(day).hour(first.hour()).minute(first.minute()).second(0).millisecond(0).valueOf();
  if (!event.endAt) return { start };
  const minutes = Math.round((Date.parse(event.endAt) - first.valueOf()) / 60_000);
  return { start, end: start + minutes * 60_000 };
}

export function lengthText(minutes: number): string {
  if (minutes >= 60) {
    const hours = Math.round((minutes / 60) * 10) / 10;
    return `${Number.isInteger(hours) ? hours : hours.toFixed(1)} 小时`;
  }
  return `${minutes} 分钟`;
}

export function dayText(at: number | string, now: number): string {
  return dayKey(at) === dayKey(now) ? '今天' : dayjs(at).format('M月D日 ddd');
}

export function eventPills(event: ScheduleEvent, day: string, now: number): PillSpec[] {
  const { start, end } = occurrenceTimes(event, day);
  const done = !!event.doneOn?.includes(day);
  const running = end !== undefined && now > start && now < end;
  const pills: PillSpec[] = [];
  if (done) pills.push({ text: '已完成', tone: 'success' });
  else if (running) pills.push({ text: '进行中', tone: 'accent' });
  else if (event.allDay) pills.push({ text: '全天', tone: 'gray' });
  else if (start < now) pills.push({ text: '已结束', tone: 'gray' });
  else pills.push({ text: '未开始', tone: 'gray' });
  for (const tag of event.tags ?? []) pills.push({ text: tag, tone: 'gray' });
  if (running && !done && end !== undefined) pills.push({ text: `还剩 ${Math.ceil((end - now) / 60_000)} 分钟`, tone: 'accent' });
  return pills;
}

/** "今天 14:00 – 15:30 · 1.5 小时", "今天 · 全天". */
export function eventTimeLine(event: ScheduleEvent, day: string, now: number): string {
  const { start, end } = occurrenceTimes(event, day);
  const head = dayText(start, now);
  if (event.allDay) return `${head} · 全天`;
  let line = `${head} ${dayjs(start).format('HH:mm')}`;
  if (end !== undefined) line += ` – ${dayjs(end).format('HH:mm')} · ${lengthText(Math.round((end - start) / 60_000))}`;
  return line;
}

export function todoPills(todo: Todo, now: number): PillSpec[] {
  const pills: PillSpec[] = [];
  const overdue = !todo.done && todoHasTime(todo) && isTodoOverdue(todo, now);
  if (todo.done) pills.push({ text: '已完成', tone: 'success' });
  else if (overdue) pills.push({ text: '逾期', tone: 'warn' });
  else pills.push({ text: '待办', tone: 'gray' });
  if (todo.priority === 'high') pills.push({ text: '高优先级', tone: 'warn' });
  const due = todo.dueAt ? Date.parse(todo.dueAt) : NaN;
  if (!todo.done && todoHasTime(todo) && due > now) {
    pills.push({ text: `还有 ${Math.max(1, Math.floor((due - now) / 3_600_000))} 小时`, tone: 'gray' });
  }
  return pills;
}

export function todoTimeText(todo: Todo, now: number): string {
  if (!todo.dueAt) return '未分配';
  const head = dayText(todo.dueAt, now);
  if (todo.allDay) return `${head} · 没定时刻`;
  const due = dayjs(todo.dueAt).format('HH:mm');
  return todo.endAt ? `${head} ${due} – ${dayjs(todo.endAt).format('HH:mm')}` : `${head} ${due} 前`;
}

export function leadChoiceText(lead: number): string {
  return lead === 0 ? '准时提醒' : `提前 ${lead} 分钟`;
}

export function leadToastText(title: string, lead: number): string {
  return lead === 0 ? `「${title}」改为准时提醒` : `「${title}」改为提前 ${lead} 分钟提醒`;
}

export function activityLine(entry: { at: string; text: string }): string {
  return `${entry.text} · ${dayjs(entry.at).format('M月D日 HH:mm')}`;
}
