// The rules of the draft card that need no React: the form's starting values, the final draft
// built from them, and the texts of its summary rows and its decided line.
import dayjs from 'dayjs';
import { nowMs } from './clock';
import type { Draft } from './draft';
import { REPEAT_LABEL, type RepeatKind } from './records';

export const DRAFT_KIND_LABEL: Record<string, string> = { event: '日程', todo: '待办', reminder: '提醒', memory: '记忆' };
export const LEAD_CHOICES = [0, 5, 10, 15, 30, 60] as const;

export type DraftState = 'pending' | 'accepted' | 'dismissed' | 'interrupted';

export interface DraftForm {
  title: string;
  date: string;
  clock: string;
  endClock: string;
  place: string;
  lead: number;
  repeat: RepeatKind;
  priority: 'high' | 'mid' | 'low';
  open: boolean;
}

export function kindLabel(kind: string): string {
  return DRAFT_KIND_LABEL[kind] ?? '条目';
}

export function leadText(minutes: number): string {
  return minutes === 0 ? '准时' : `提前 ${minutes} 分钟`;
}

/** The lead choices of the form: the six fixed ones, and the draft's own when it is another. */
export function leadChoices(lead: number): number[] {
  const choices: number[] = [...LEAD_CHOICES];
  if (!choices.includes(lead)) choices.push(lead);
  return choices.sort((a, b) => a - b);
}

export function initialForm(draft: Draft): DraftForm {
  const at = draft.kind === 'todo' ? draft.dueAt : draft.startAt;
  const start = at ? dayjs(at) : null;
  return {
    title: draft.title,
    date: start ? start.format('YYYY-MM-DD') : '',
    clock: start ? start.format('HH:mm') : '',
    endClock: draft.endAt ? dayjs(draft.endAt).format('HH:mm') : '',
    place: draft.location ?? '',
    lead: draft.remindBeforeMin ?? (draft.kind === 'event' ? 15 : 0),
    repeat: draft.repeat ?? 'none',
    priority: draft.priority ?? 'mid',
    open: (draft.ambiguous?.length ?? 0) > 0,
  };
}

/** The instant of the day at the clock ("00:00" when empty); none without a day. */
export function draftDateTimeIso(day: string, clock: string): string | undefined {
  if (!day) return undefined;
  const at = dayjs(`${day}T${clock || '00:00'}`);
  return at.isValid() ? at.toISOString() : undefined;
}

/** The instant of the end: only when both the day and the clock are given. */
export function draftEndIso(day: string, clock: string): string | undefined {
  return day && clock ? draftDateTimeIso(day, clock) : undefined;
}

export function finalizeDraft(draft: Draft, form: DraftForm): Draft {
  const next: Draft = { ...draft, title: form.title.trim() || draft.title };
  delete next.ambiguous;
  if (draft.kind === 'event') {
    const day = form.date || dayjs(nowMs()).format('YYYY-MM-DD');
    const clock = form.clock || '20:00';
    next.startAt = draftDateTimeIso(day, clock);
    let end = draftEndIso(day, form.endClock);
    // An end clock before the start clock ends on the next day, as in the item editor, so a
    // night shift is never stored ending before it starts.
    if (end && next.startAt && Date.parse(end) < Date.parse(next.startAt)) end = dayjs(end).add(1, 'day').toISOString();
    if (end) next.endAt = end;
    else delete next.endAt;
    const place = form.place.trim();
    if (place) next.location = place;
    else delete next.location;
    next.remindBeforeMin = form.lead;
    next.repeat = form.repeat;
  } else if (draft.kind === 'todo') {
    const due = form.date ? draftDateTimeIso(form.date, form.clock || '21:00') : undefined;
    if (due) next.dueAt = due;
    else delete next.dueAt;
    next.priority = form.priority;
  } else if (draft.kind === 'reminder') {
    const start = draftDateTimeIso(form.date, form.clock);
    if (start) next.startAt = start;
    else delete next.startAt;
  }
  return next;
}

export interface SummaryRow {
  label: string;
  value: string;
}

export function draftSummary(draft: Draft, form: DraftForm): SummaryRow[] {
  const shown = finalizeDraft(draft, form);
  if (draft.kind === 'memory') return [{ label: '内容', value: shown.title }];
  if (draft.kind === 'todo') {
    const due = form.date ? dayjs(shown.dueAt).format('M月D日(ddd)HH:mm 前') : '未安排';
    const priority = form.priority === 'high' ? '高' : form.priority === 'low' ? '低' : '中';
    return [
      { label: '标题', value: shown.title },
      { label: '截止', value: due },
      { label: '优先级', value: priority },
    ];
  }
  const start = form.date ? shown.startAt : undefined;
  let time = start ? dayjs(start).format('M月D日(ddd)HH:mm') : '未安排';
  if (start && shown.endAt) time += '–' + dayjs(shown.endAt).format('HH:mm');
  const rows = [
    { label: '标题', value: shown.title },
    { label: '时间', value: time },
  ];
  if (form.place.trim()) rows.push({ label: '地点', value: form.place.trim() });
  rows.push({ label: '提醒', value: leadText(form.lead) });
  rows.push({ label: '重复', value: form.repeat === 'none' ? '不重复' : REPEAT_LABEL[form.repeat] });
  return rows;
}

/** What the memory card says before the fact and on its button: add, rewrite or forget. */
export function memoryCardWords(draft: Draft): { lead: string; confirm: string; decided: string } {
  if (draft.memoryOp === 'update') return { lead: 'Nolt 想把记忆改成:', confirm: '改', decided: `改成「${draft.title}」` };
  if (draft.memoryOp === 'delete') return { lead: 'Nolt 想忘掉:', confirm: '忘掉', decided: `忘掉「${draft.title}」` };
  return { lead: 'Nolt 想记住:', confirm: '记住', decided: draft.title };
}

/** The time on a decided card's line. */
export function decidedTime(draft: Draft): string {
  if (draft.kind === 'todo') return draft.dueAt ? dayjs(draft.dueAt).format('M月D日 HH:mm') + ' 前' : '未安排';
  return draft.startAt ? dayjs(draft.startAt).format('M月D日(ddd)HH:mm') : '';
}
