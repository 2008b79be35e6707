// The words and looks of a tool card: its headline, colour tone and icons, what a running call
// says, and which notes only repeat the length of a list.
import {
  Bell,
  CalendarDays,
  CheckCircle2,
  CheckSquare,
  Clock,
  Flag,
  Info,
  List,
  MapPin,
  MessageCircleQuestion,
  NotebookPen,
  Pencil,
  PlusCircle,
  Repeat,
  Search,
  Sprout,
  Tag,
  Target,
  Timer,
  Trash2,
  Brain,
  type LucideIcon,
} from 'lucide-react';
import type { CardAction, DisplayCard } from '../contract/contract';

const KIND_WORDS: Record<string, string> = {
  event: '日程',
  todo: '待办',
  slot: '时间',
  reminder: '提醒',
  memory: '记忆',
  ask: '询问',
  goal: '目标',
  habit: '习惯',
  focus: '专注',
};

const ACTION_WORDS: Record<string, string> = {
  query: '清单',
  create: '已创建',
  update: '已更新',
  complete: '已完成',
  delete: '已删除',
  search: '已检索',
};

const SLOT_ACTION_WORDS: Record<string, string> = { create: '已排', update: '已改', delete: '已取消', query: '看了看' };

const RUNNING_LABELS: Record<string, string> = {
  item: '正在查看日程…',
  ask: '在等你选…',
  reminder: '正在设置提醒…',
  memory: '正在记录…',
};

const BATCH_VERBS: Record<string, string> = { create: '已创建', update: '已改', delete: '已删除', complete: '已完成' };

export function kindWord(kind: string): string {
  return KIND_WORDS[kind] ?? '条目';
}

/** The kind word of a batch's headline: none for a question or an unknown kind. */
export function batchKindWord(kind: string): string {
  return kind === 'ask' ? '' : (KIND_WORDS[kind] ?? '');
}

export function batchVerb(action: string | undefined): string {
  return (action && BATCH_VERBS[action]) ?? '已处理';
}

export function runningLabel(toolName: string): string {
  return RUNNING_LABELS[toolName] ?? '正在处理…';
}

/** A time block the slot tool shows for a to-do is a "slot" card; any other card keeps its kind. */
export function effKind(display: Pick<DisplayCard, 'kind'>, toolName: string): string {
  return display.kind === 'todo' && toolName === 'slot' ? 'slot' : display.kind;
}

export function headline(display: Pick<DisplayCard, 'kind' | 'action' | 'declined'>, toolName: string): string {
  if (display.declined) return '未采纳';
  const kind = effKind(display, toolName);
  const action = (kind === 'slot' ? SLOT_ACTION_WORDS[display.action] : undefined) ?? ACTION_WORDS[display.action] ?? '';
  return action + kindWord(kind);
}

export type Tone = 'new' | 'upd' | 'del';

export interface ToneColours {
  card: string;
  square: string;
  head: string;
  changes: string;
  changesHead: string;
}

export const TONE: Record<Tone, ToneColours> = {
  new: {
    card: 'border-accent/30 bg-accent-ghost',
    square: 'bg-accent-soft text-accent-deep',
    head: 'text-accent-deep',
    changes: 'border-accent/25 bg-bg',
    changesHead: 'text-accent-deep',
  },
  upd: {
    card: 'border-warn/35 bg-warn-soft',
    square: 'bg-warn/15 text-warn-ink',
    head: 'text-warn-ink',
    changes: 'border-warn/30 bg-bg',
    changesHead: 'text-warn-ink',
  },
  del: {
    card: 'border-danger/30 bg-danger-soft',
    square: 'bg-danger/15 text-danger-ink',
    head: 'text-danger-ink',
    changes: 'border-danger/25 bg-bg',
    changesHead: 'text-danger-ink',
  },
};

/** The neutral colours of a declined card. */
export const DECLINED_COLOURS: ToneColours = {
  card: 'border-line bg-panel',
  square: 'bg-mute text-mute-ink',
  head: 'text-sub',
  changes: 'border-line bg-bg',
  changesHead: 'text-sub',
};

export function toneOf(action: string | undefined): Tone {
  if (action === 'update') return 'upd';
  if (action === 'delete') return 'del';
  return 'new';
}

export const kindIcon: Record<string, LucideIcon> = {
  event: CalendarDays,
  todo: CheckSquare,
  slot: Clock,
  reminder: Bell,
  focus: Timer,
  memory: Brain,
  ask: MessageCircleQuestion,
  goal: Target,
  habit: Sprout,
};

export function iconOf(kind: string | undefined): LucideIcon {
  return (kind && kindIcon[kind]) || Info;
}

export const actionIcon: Record<CardAction, LucideIcon> = {
  query: List,
  create: PlusCircle,
  update: Pencil,
  complete: CheckCircle2,
  delete: Trash2,
  search: Search,
};

export const chipIcon: Record<string, LucideIcon> = {
  bell: Bell,
  repeat: Repeat,
  tag: Tag,
  flag: Flag,
  note: NotebookPen,
  clock: Clock,
  place: MapPin,
};

/** The notes that only repeat how long the card's list is. */
export function derivedNotes(display: Pick<DisplayCard, 'items'>): string[] {
  if (!display.items) return [];
  const n = display.items.length;
  if (n === 0) return ['暂无', '没有找到'];
  return [`共 ${n} 条`, `共 ${n} 段`, `找到 ${n} 条`];
}

export function isDerivedNote(display: Pick<DisplayCard, 'items' | 'note'>): boolean {
  if (typeof display.note !== 'string') return false;
  return derivedNotes(display).includes(display.note.trim());
}

/** The card's own note when it says more than the list's length. */
export function shownNote(display: Pick<DisplayCard, 'items' | 'note'>): string | undefined {
  return typeof display.note === 'string' && display.note.trim() !== '' && !isDerivedNote(display) ? display.note : undefined;
}
