// What a goal card says about its deadline and its sign: local days to the deadline, their tone
// and text, the emoji presets, and the first character of a typed emoji.
import { nowMs } from '../schedule/clock';
import { dayKey, type DayInput } from '../schedule/records';
import type { Goal } from './goals';

export const EMOJI_PRESETS = ['🎯', '🚀', '📚', '💪', '🏃', '💰', '🧘', '✈️', '🏠', '🎓', '💼', '❤️', '🌱', '🎨', '🩺', '🏆'] as const;

export function goalEmoji(goal: Pick<Goal, 'emoji'>): string {
  return goal.emoji || '🎯';
}

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The deadline's local day key; a date alone is that local day, not midnight in UTC. */
export function deadlineDay(targetAt: string | undefined | null): string | null {
  if (typeof targetAt !== 'string' || targetAt.trim() === '') return null;
  const text = targetAt.trim();
  const dateOnly = DATE_ONLY.exec(text);
  if (dateOnly) {
    const [, y, m, d] = dateOnly.map(Number);
    const local = new Date(y, m - 1, d);
    return local.getMonth() === m - 1 && local.getDate() === d ? dayKey(local) : null;
  }
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? dayKey(ms) : null;
}

function dayNumber(key: string): number {
  return Date.UTC(Number(key.slice(0, 4)), Number(key.slice(5, 7)) - 1, Number(key.slice(8, 10))) / 86_400_000;
}

/** Whole local days from today to the deadline's day; null without a deadline or one that does not parse. */
export function daysUntil(targetAt: string | undefined | null, now: DayInput = nowMs()): number | null {
  const day = deadlineDay(targetAt);
  if (day === null) return null;
  return dayNumber(day) - dayNumber(dayKey(now));
}

export type DueTone = 'over' | 'today' | 'near';

export function dueTone(days: number | null): DueTone | null {
  if (days === null) return null;
  if (days < 0) return 'over';
  return days === 0 ? 'today' : 'near';
}

/** The deadline text as plain and bold parts, in reading order. */
export function dueParts(days: number): Array<{ text: string; bold?: boolean }> {
  if (days > 0) return [{ text: '还有 ' }, { text: `${days} 天`, bold: true }];
  if (days === 0) return [{ text: '今天', bold: true }, { text: '到期' }];
  return [{ text: `${-days} 天`, bold: true }, { text: '前就该完成' }];
}

export function dueText(days: number): string {
  return dueParts(days)
    .map((p) => p.text)
    .join('');
}

/** The first user-perceived character of the trimmed text, or empty. */
export function firstGrapheme(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) return '';
  if (typeof Intl !== 'undefined' && 'Segmenter' in Intl) {
    const first = new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(trimmed)[Symbol.iterator]().next();
    if (!first.done) return first.value.segment;
  }
  return String.fromCodePoint(trimmed.codePointAt(0)!);
}
