// What the item tool reads in the user's words before it writes: whether a due time or a
// priority was said for this item, and whether a field of an existing record was mentioned at all.
// A language model fills fields readily; these rules keep what the user did not say out of the data.

export const DUE_CUES: readonly RegExp[] = [
  /今天|明天|后天|大后天|昨天|今晚|明早|明晚|今早|今夜|上午|下午|中午|晚上|早上|傍晚|凌晨|半夜|夜里/,
  /周[一二三四五六日天末]|星期[一二三四五六日天]|礼拜[一二三四五六日天]|周末|下周|这周|本周|上周|下下周|下个月|这个月|本月|月底|月初|月中|年底|年初|年中|今年|明年|季度/,
  /之前|以前|以内|之内|以后|之后|截止|到期|deadline|due\b|by\b/i,
  /(\d+|[一二三四五六七八九十两半]+)\s*(点|时|号|日|月|小时|分钟|分|天(后|内|之内|之后)|周(后|内)|个月|年)/,
  /\d{1,2}[:：]\d{2}|\d{4}-\d{2}-\d{2}|\d{1,2}\/\d{1,2}/,
  /\b(today|tomorrow|tonight|next|this)\s+\w+|\b(mon|tue|wed|thu|fri|sat|sun)(day)?\b|\b\d{1,2}\s*(am|pm)\b/i,
];

export const MOVE_CUES: readonly RegExp[] = [
  /今天|明天|后天|大后天|今晚|明早|明晚|今早|上午|下午|中午|晚上|早上|傍晚|凌晨|半夜/,
  /周[一二三四五六日天末]|星期[一二三四五六日天]|礼拜[一二三四五六日天]|周末|下周|这周|本周|下个月|这个月|月底|月初/,
  /\d{1,2}[:：]\d{2}|\d{4}-\d{2}-\d{2}|\d{1,2}\/\d{1,2}/,
  /(\d+|[一二三四五六七八九十两半]+)\s*(点|时|小时|分钟|分|天|周|个月|年)/,
  /挪|推迟|推后|往后|提前|改到|移到|调到|顺延|早一?点|晚一?点/,
  /\b(today|tomorrow|tonight|next|this)\s+\w+|\b\d{1,2}\s*(am|pm)\b/i,
];

export const PRIORITY_WORDS = ['优先级', '优先', '重要', '紧急', '要紧', '加急', '急事', '很急', '最急', '不急', '没那么急', 'priority', 'urgent', 'important'];

const NOTE_CUE = /备注|记下|记一下|记录|写进去|附上|note|memo|摘要|要点|总结/i;
const REMIND_CUE = /提醒|提醒我|闹钟|响|remind|alert|提前\s*(\d+|[一二三四五六七八九十两半]+)\s*(分钟|分|小时|天)\s*(提醒|响|叫)?/;
const GOAL_CUE = /目标|挂到|挂上|归到/;
const URL_CUE = /链接|会议|zoom|meet|腾讯|线上开会|网址|http/i;

const anyMove = (text: string) => MOVE_CUES.some((re) => re.test(text));
const contains = (text: string, value: unknown) => typeof value === 'string' && value !== '' && text.includes(value);

export interface EditCue {
  label: string;
  /** Whether the user's words mention the field (with the value to be written). */
  said(text: string, value: unknown): boolean;
  /** Whether a stored empty value may be filled without the cue. */
  fillEmpty: boolean;
}

export const EDIT_CUES: Readonly<Record<string, EditCue>> = {
  title: { label: '标题', said: contains, fillEmpty: true },
  note: { label: '备注', said: (t) => NOTE_CUE.test(t), fillEmpty: true },
  location: { label: '地点', said: contains, fillEmpty: true },
  startAt: { label: '开始时间', said: anyMove, fillEmpty: true },
  endAt: { label: '结束时间', said: anyMove, fillEmpty: true },
  dueAt: { label: '截止时间', said: anyMove, fillEmpty: true },
  priority: {
    label: '优先级',
    said: (t) => PRIORITY_WORDS.some((w) => t.toLowerCase().includes(w.toLowerCase())),
    fillEmpty: true,
  },
  remindBeforeMin: { label: '提醒', said: (t) => REMIND_CUE.test(t), fillEmpty: false },
  goalId: { label: '目标', said: (t) => GOAL_CUE.test(t), fillEmpty: false },
  url: { label: '链接', said: (t) => URL_CUE.test(t), fillEmpty: true },
};

/** The user's turn cut at ";", "。", "、" and line breaks, trimmed, empty pieces dropped. */
export function segmentsOf(text: string): string[] {
  return text
    .split(/[;。、\r\n]/)
    .map((s) => s.trim())
    .filter(Boolean);
}

const hasDueCue = (text: string) => DUE_CUES.some((re) => re.test(text));

export type DueVerdict =
  | { verdict: 'kept'; from: 'said' | 'turn' | 'unverified' }
  | { verdict: 'unsaid' | 'ambiguous' | 'partial'; fragment: string; cueWord: string };

/** Whether a to-do's due time was said for this title in the user's turn. */
export function dueVerdict(turnText: string, title: string): DueVerdict {
  if (!turnText || !turnText.trim()) return { verdict: 'kept', from: 'unverified' };
  const segments = segmentsOf(turnText);
  const whole = hasDueCue(turnText);
  const cued = segments.find(hasDueCue) ?? (whole ? turnText : '');
  const fragment = cued.slice(0, 40);
  let cueWord = '';
  for (const re of DUE_CUES) {
    const m = re.exec(fragment);
    if (m) {
      cueWord = m[0];
      break;
    }
  }
  const miss = (verdict: 'unsaid' | 'ambiguous' | 'partial'): DueVerdict => ({ verdict, fragment, cueWord });
  if (segments.length <= 1) return whole ? { verdict: 'kept', from: 'said' } : miss('unsaid');
  const named = title ? segments.filter((s) => s.includes(title)) : [];
  if (named.length === 1) {
    if (hasDueCue(named[0])) return { verdict: 'kept', from: 'said' };
    return miss(whole ? 'partial' : 'unsaid');
  }
  if (named.length === 0) return whole ? { verdict: 'kept', from: 'turn' } : miss('unsaid');
  return miss('ambiguous');
}

/** Whether a priority was said for this title: the one segment naming it, or the whole turn. */
export function priorityVerdict(turnText: string, title: string): 'said' | 'unverified' {
  const text = (turnText ?? '').trim();
  if (!text) return 'unverified';
  const named = title ? segmentsOf(text).filter((s) => s.includes(title)) : [];
  const scope = named.length === 1 ? named[0] : text;
  return PRIORITY_WORDS.some((w) => scope.includes(w)) ? 'said' : 'unverified';
}
