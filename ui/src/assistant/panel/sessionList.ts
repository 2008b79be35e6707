// The phone's list of conversations: which live sessions match a search, which facts do, and the
// day groups with their time labels.
import dayjs from 'dayjs';
import type { MemoryFact } from '../../memory/facts';
import type { ChatSession } from '../records/chatRecords';

export const UNTITLED = '未命名会话';

export type DayGroup = '今天' | '昨天' | '更早';
export const DAY_GROUPS: readonly DayGroup[] = ['今天', '昨天', '更早'];
const DAY_MS = 86_400_000;

const dayOf = (ms: number) => dayjs(ms).format('YYYY-MM-DD');

export function liveSessions(sessions: readonly ChatSession[]): ChatSession[] {
  return sessions.filter((s) => !s.archived && !s.deletedAt);
}

/** The sessions whose title or any message holds the search, and the facts that hold it; both compared in lower case. */
export function searchSessions(sessions: readonly ChatSession[], facts: readonly MemoryFact[], search: string) {
  const q = search.trim().toLowerCase();
  const live = liveSessions(sessions);
  if (!q) return { sessions: live, facts: [] as MemoryFact[] };
  return {
    sessions: live.filter((s) => s.title.toLowerCase().includes(q) || s.messages.some((m) => m.text.toLowerCase().includes(q))),
    facts: facts.filter((f) => f.text.toLowerCase().includes(q)),
  };
}

export function groupByDay(sessions: readonly ChatSession[], now: number): Array<{ label: DayGroup; sessions: ChatSession[] }> {
  const today = dayOf(now);
  const yesterday = dayOf(now - DAY_MS);
  const groups = new Map<DayGroup, ChatSession[]>(DAY_GROUPS.map((g) => [g, []]));
  const dated = sessions.filter((s) => typeof s.updatedAt === 'number').sort((a, b) => b.updatedAt! - a.updatedAt!);
  for (const s of dated) {
    const day = dayOf(s.updatedAt!);
    groups.get(day === today ? '今天' : day === yesterday ? '昨天' : '更早')!.push(s);
  }
  for (const s of sessions) if (typeof s.updatedAt !== 'number') groups.get('更早')!.push(s);
  return DAY_GROUPS.map((label) => ({ label, sessions: groups.get(label)! })).filter((g) => g.sessions.length > 0);
}

export function timeLabel(updatedAt: number | undefined, now: number): string {
  if (typeof updatedAt !== 'number') return '';
  const day = dayOf(updatedAt);
  if (day === dayOf(now)) return dayjs(updatedAt).format('HH:mm');
  if (day === dayOf(now - DAY_MS)) return `昨天 ${dayjs(updatedAt).format('HH:mm')}`;
  return dayjs(updatedAt).format('M月D日');
}

export function preview(session: ChatSession): string {
  for (let i = session.messages.length - 1; i >= 0; i--) {
    const text = session.messages[i].text.trim();
    if (text) return text;
  }
  return '还没有消息';
}
