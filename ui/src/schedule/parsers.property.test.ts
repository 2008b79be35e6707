// Whatever the user types, capture must not break: every parser answers, with a title, and its
// draft passes the draft schema.
import { afterAll, describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { setClock } from './clock';
import { DRAFT_SCHEMA } from './draft';
import { fallbackReply } from './localReply';
import { parseQuickAdd } from './quickAdd';
import { classifyQuickEntry, parseQuickTodo, timeMarks } from './quickEntry';

const FRAGMENTS = [
  '每天', '每周', '每周五', '每个月', '工作日', '今天', '今晚', '明早', '明晚', '后天', '大后天', '下下周日', '周三',
  '星期天', '礼拜六', '2月30日', '十二月三十一号', '31号', '凌晨', '早上', '中午', '下午', '晚上', '夜里', '睡前',
  '3点', '两点半', '十一点一刻', '12:30', '9.30', '3.5', '24点', '25点', '到', '至', '-', '~', '—', '前', '之前',
  '记得', '帮我记一下', '提醒我一下', '别忘了', '待办:', '买', '交', '报销', '回复', '开会', '吗', '?', '？', '：',
  ':', '，', '。', '、', ' ', '\u3000', '\n', '😀', '的', '记住', '累', '安排一下',
];

// Any moment of the century, month ends and leap days included.
const moment = fc.date({ min: new Date('2000-01-01T00:00:00Z'), max: new Date('2099-12-31T23:59:59Z'), noInvalidDate: true });

const line = fc.oneof(
  fc.string({ maxLength: 200 }),
  fc.string({ maxLength: 200, unit: 'binary' }),
  fc
    .array(fc.oneof(fc.constantFrom(...FRAGMENTS), fc.string({ maxLength: 3, unit: 'grapheme' })), { maxLength: 40 })
    .map((parts) => parts.join('').slice(0, 200)),
);

function expectValid(draft: unknown) {
  const result = DRAFT_SCHEMA.safeParse(draft);
  expect(result.success ? [] : result.error.issues).toEqual([]);
}

describe('parsers on any line of up to 200 characters', () => {
  afterAll(() => setClock(null));

  it('parseQuickAdd gives a valid draft with a title', () => {
    fc.assert(
      fc.property(line, moment, (text, now) => {
        setClock(now);
        const draft = parseQuickAdd(text);
        expect(draft.title.length).toBeGreaterThan(0);
        expectValid(draft);
        if (draft.endAt && draft.startAt) expect(Date.parse(draft.endAt)).toBeGreaterThan(Date.parse(draft.startAt));
      }),
      { numRuns: 1500 },
    );
  });

  it('classifyQuickEntry hands a colon line to talk word for word and makes a titled to-do of any other line', () => {
    const opening = fc.constantFrom('', '', ':', '：', ' ：  ', ':\n');
    fc.assert(
      fc.property(opening, line, moment, (open, rest, now) => {
        const text = open + rest;
        setClock(now);
        const entry = classifyQuickEntry(text);
        const trimmed = text.trim();
        expect(entry.kind).toBe(/^[:：]/.test(trimmed) ? 'talk' : 'todo');
        if (entry.kind === 'talk') {
          // The carry is the rest of the line after the colon and the blanks that follow it.
          expect(trimmed.endsWith(entry.carry)).toBe(true);
          expect(trimmed.slice(1, trimmed.length - entry.carry.length).trim()).toBe('');
          expect(entry.carry.trimStart()).toBe(entry.carry);
          return;
        }
        const { draft, onlyTime } = parseQuickTodo(text);
        expect(entry.draft).toEqual(draft);
        if (text.trim() === '') {
          expect(onlyTime).toBe(true);
          return;
        }
        expect(draft.title.length).toBeGreaterThan(0);
        expectValid(draft);
      }),
      { numRuns: 1500 },
    );
  });

  it('fallbackReply always answers, with a valid draft when it has one', () => {
    fc.assert(
      fc.property(line, moment, (text, now) => {
        setClock(now);
        const reply = fallbackReply(text);
        expect(reply.text.length).toBeGreaterThan(0);
        if (reply.draft) expectValid(reply.draft);
      }),
      { numRuns: 1500 },
    );
  });

  it('timeMarks stay inside the value, in order, without overlap or edge whitespace', () => {
    fc.assert(
      fc.property(line, fc.constantFrom('chat', 'mini', 'list') as fc.Arbitrary<'chat' | 'mini' | 'list'>, (text, entry) => {
        let last = 0;
        for (const mark of timeMarks(text, entry)) {
          expect(mark.start).toBeGreaterThanOrEqual(last);
          expect(mark.end).toBeGreaterThan(mark.start);
          expect(mark.end).toBeLessThanOrEqual(text.length);
          const marked = text.slice(mark.start, mark.end);
          expect(marked.trim()).toBe(marked);
          last = mark.end;
        }
      }),
      { numRuns: 1500 },
    );
  });
});
