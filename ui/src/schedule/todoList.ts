// The rules of the to-do list that need no React: which bucket shows which to-dos in which
// order, what the due chip says, and the remembered collapse state of the buckets.
import dayjs from 'dayjs';
import { nowMs } from './clock';
import { byOrder, todoBucketOf, type Todo, type TodoBucket, type TrashedTodo } from './records';

export const ROW_HEIGHT = 34;
export const BUCKETS: readonly TodoBucket[] = ['open', 'waiting', 'doing', 'done', 'trash'];
export const BUCKET_COLOR: Record<TodoBucket, string> = {
  open: '#B9C2CF',
  waiting: '#C08420',
  doing: '#4E6FE3',
  done: '#1F9E6B',
  trash: '#D6C9C9',
};
export const PRIORITY_DOT = { high: 'bg-danger', mid: 'bg-warn', low: 'bg-line-strong' } as const;
export const PRIORITY_WORD = { high: '高', mid: '中', low: '低' } as const;
export const DURATION_CHOICES: readonly { label: string; minutes: number }[] = [
  { label: '不占时段', minutes: 0 },
  { label: '30 分', minutes: 30 },
  { label: '1 小时', minutes: 60 },
  { label: '1.5 小时', minutes: 90 },
  { label: '2 小时', minutes: 120 },
];
export const COLLAPSED_KEY = 'nolt:todoCollapsed';

export type CollapseMap = Partial<Record<TodoBucket, boolean>>;
export type BucketRows = Record<TodoBucket, Todo[]>;

export function bucketRows(todos: readonly Todo[], trash: readonly TrashedTodo[]): BucketRows {
  const rows: BucketRows = { open: [], waiting: [], doing: [], done: [], trash: [...trash] };
  for (const todo of todos) rows[todoBucketOf(todo)].push(todo);
  for (const bucket of ['open', 'waiting', 'doing', 'done'] as const) rows[bucket].sort(byOrder);
  return rows;
}

/** The rows the keyboard and range picks walk: collapsed buckets left out unless a drag hovers them. */
export function visibleOrder(rows: BucketRows, collapsed: CollapseMap, hovered: TodoBucket | null = null): string[] {
  const order: string[] = [];
  for (const bucket of BUCKETS) {
    if (collapsed[bucket] && bucket !== hovered) continue;
    for (const todo of rows[bucket]) order.push(todo.id);
  }
  return order;
}

export function readCollapsed(): CollapseMap {
  try {
    const raw = window.localStorage.getItem(COLLAPSED_KEY);
    const value = raw === null ? null : (JSON.parse(raw) as unknown);
    if (value && typeof value === 'object' && !Array.isArray(value)) return value as CollapseMap;
  } catch {
    // unreadable: the defaults below
  }
  return { done: true, trash: true };
}

export function writeCollapsed(map: CollapseMap): void {
  try {
    window.localStorage.setItem(COLLAPSED_KEY, JSON.stringify(map));
  } catch {
    // a full or blocked storage only forgets the choice
  }
}

function dayWord(at: dayjs.Dayjs, now: dayjs.Dayjs): string {
  const diff = at.startOf('day').diff(now.startOf('day'), 'day');
  if (diff === 0) return '今天';
  if (diff === 1) return '明天';
  if (diff === -1) return '昨天';
  return at.year() === now.year() ? at.format('M月D日') : at.format('YYYY年M月D日');
}

export function dueChipText(todo: Todo, overdue: boolean, now: number = nowMs()): string {
  const due = todo.dueAt ? dayjs(todo.dueAt) : null;
  if (todo.done) return due?.isValid() ? due.format('M月D日 HH:mm') : '';
  if (!due || !due.isValid()) return '未分配';
  const day = dayWord(due, dayjs(now));
  if (todo.allDay) return day;
  if (!overdue) return `${day} ${due.format('HH:mm')} 前`;
  const lateMs = now - due.valueOf();
  const hours = Math.floor(lateMs / 3_600_000);
  let late: string;
  if (hours < 1) late = `已过 ${Math.max(1, Math.floor(lateMs / 60_000))} 分钟`;
  else if (hours < 48) late = `已过 ${hours} 小时`;
  else late = `已过 ${Math.floor(hours / 24)} 天`;
  return `${day} ${due.format('HH:mm')} · ${late}`;
}

/** "{done} / {total} 已完成" and the bar's percent, over the live to-dos. */
export function progressOf(todos: readonly Todo[]): { done: number; total: number; percent: number } {
  const total = todos.length;
  const done = todos.filter((t) => t.done).length;
  return { done, total, percent: total === 0 ? 0 : Math.round((done / total) * 100) };
}
