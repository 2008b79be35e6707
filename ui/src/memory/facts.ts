// Remembered facts about the user: their categories, the guess of a category from the words, and
// the fading of worries after 30 days (a faded worry stays stored; the settings list hides it).

export type MemoryCategory = 'profile' | 'people' | 'worry';

export interface MemoryFact {
  id: string;
  text: string;
  createdAt: string;
  category?: MemoryCategory;
  source?: { at: string; kind: 'observed' | 'said' };
}

export const MEMORY_CATEGORIES: ReadonlyArray<{ key: MemoryCategory; label: string; hint?: string }> = [
  { key: 'profile', label: '称呼与作息' },
  { key: 'people', label: '在意的人和事' },
  { key: 'worry', label: '近期烦恼', hint: '30 天后自动淡出' },
];

export const MEMORY_TEXT_MAX = 200;
const WORRY_DAYS = 30;
const DAY_MS = 86_400_000;

const PROFILE_WORDS = ['叫我', '称呼', '作息', '几点睡', '几点起', '习惯', '喜欢被'];
const WORRY_WORDS = ['担心', '焦虑', '压力', '烦', '难受', '撑不住', '愁'];

export function guessMemoryCategory(text: string): MemoryCategory {
  const t = text.trim();
  if (PROFILE_WORDS.some((w) => t.includes(w))) return 'profile';
  if (WORRY_WORDS.some((w) => t.includes(w))) return 'worry';
  return 'people';
}

/** Days a worry still shows (0 once faded); null for any other fact. */
export function worryDaysLeft(fact: MemoryFact, now: number): number | null {
  if ((fact.category ?? 'people') !== 'worry') return null;
  const days = (now - Date.parse(fact.createdAt)) / DAY_MS;
  return Math.max(0, Math.ceil(WORRY_DAYS - days));
}

export function isMemoryFaded(fact: MemoryFact, now: number): boolean {
  return worryDaysLeft(fact, now) === 0;
}

/** The text as stored: trimmed and cut to 200 code units. */
export function memoryText(text: string): string {
  return text.trim().slice(0, MEMORY_TEXT_MAX);
}
