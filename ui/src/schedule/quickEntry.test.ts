import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setClock } from './clock';
import { classifyQuickEntry, parseQuickTodo, timeMarks, type EntryKind, type Mark } from './quickEntry';

function local(y: number, mo: number, d: number, h = 0, mi = 0): string {
  return new Date(y, mo - 1, d, h, mi, 0, 0).toISOString();
}

beforeEach(() => setClock(new Date(2026, 2, 4, 9, 0))); // Wednesday 4 March 2026, 09:00
afterEach(() => setClock(null));

describe('classifyQuickEntry', () => {
  it.each([
    ['：问问明天的安排', { kind: 'talk', carry: '问问明天的安排' }],
    [':', { kind: 'talk', carry: '' }],
    ['  :  今天几点下班  ', { kind: 'talk', carry: '今天几点下班' }],
    ['明天3点', { kind: 'todo', onlyTime: true, draft: { kind: 'todo', title: '明天3点', dueAt: local(2026, 3, 5, 15) } }],
    ['买牛奶', { kind: 'todo', onlyTime: false, draft: { kind: 'todo', title: '买牛奶' } }],
  ])('%s', (text, want) => {
    expect(classifyQuickEntry(text)).toEqual(want);
  });
});

describe('parseQuickTodo', () => {
  const cases: { text: string; title: string; due?: string; onlyTime?: boolean }[] = [
    { text: '明天3点交周报', title: '交周报', due: local(2026, 3, 5, 15) },
    { text: '7点跑步', title: '跑步', due: local(2026, 3, 4, 7) },
    { text: '6点跑步', title: '跑步', due: local(2026, 3, 4, 18) },
    { text: '下午7点跑步', title: '跑步', due: local(2026, 3, 4, 19) },
    // The evening word makes 8 o'clock the evening, as in quick add.
    { text: '今晚8点交报告', title: '交报告', due: local(2026, 3, 4, 20) },
    { text: '明晚9点半 打电话给妈妈', title: '打电话给妈妈', due: local(2026, 3, 5, 21, 30) },
    { text: '今晚交报告', title: '交报告', due: local(2026, 3, 4, 21) },
    { text: '每天喝水', title: '每天喝水', onlyTime: false },
    { text: '每天', title: '每天', onlyTime: true },
    { text: '每天 , 每周。', title: '每天 , 每周。', onlyTime: true },
    { text: '每天？', title: '每天？', onlyTime: false },
    { text: '周五能不能交?', title: '周五能不能交?' },
    { text: '3点到5点 写方案', title: '写方案', due: local(2026, 3, 4, 15) },
    { text: '3点 - 5点 写方案', title: '写方案', due: local(2026, 3, 4, 15) },
    // The same clean-up as quick add: the deadline word goes.
    { text: '记得周五前交报销单', title: '交报销单', due: local(2026, 3, 6, 21) },
    { text: '帮我记一下 明天之前 回复王总', title: '回复王总', due: local(2026, 3, 5, 21) },
    { text: '明天的 写周报，', title: '写周报', due: local(2026, 3, 5, 21) },
    // "." is a clock separator only before two minute digits.
    { text: '买3.5斤苹果', title: '买3.5斤苹果' },
    { text: '9.30 站会', title: '站会', due: local(2026, 3, 4, 9, 30) },
    { text: '明天', title: '明天', due: local(2026, 3, 5, 21), onlyTime: true },
    { text: '   ', title: '', onlyTime: true },
  ];
  it.each(cases)('$text', ({ text, title, due, onlyTime = false }) => {
    const { draft, onlyTime: only } = parseQuickTodo(text);
    expect(draft).toEqual(due ? { kind: 'todo', title, dueAt: due } : { kind: 'todo', title });
    expect(only).toBe(onlyTime);
  });
});

describe('timeMarks', () => {
  const cases: { value: string; entry?: EntryKind; want: [number, number, Mark['kind']][] }[] = [
    { value: '每天早上7点跑步', want: [[0, 2, 'repeat'], [2, 6, 'clock']] },
    { value: '  明天下午3点开会', want: [[2, 4, 'date'], [4, 8, 'clock']] },
    { value: '每天 明天 3点', want: [[0, 2, 'repeat'], [3, 5, 'date'], [6, 8, 'clock']] },
    { value: '每个工作日 周五 晚上8点 复盘', want: [[0, 5, 'repeat'], [6, 8, 'date'], [9, 13, 'clock']] },
    { value: '每周五下午4点周会', want: [[0, 3, 'repeat'], [3, 7, 'clock']] },
    { value: '帮我记一下明天下午3点到5点 开会', want: [[5, 7, 'date'], [7, 14, 'clock']] },
    { value: '3点 到 5点 开会', want: [[0, 7, 'clock']] },
    { value: '开会', want: [] },
    { value: '', want: [] },
    { value: '每天喝水', entry: 'list', want: [] },
    { value: '周五能不能交?', entry: 'list', want: [] },
    { value: '买3.5斤苹果', entry: 'list', want: [] },
    { value: '明天 6点 跑步', entry: 'list', want: [[0, 2, 'date'], [3, 5, 'clock']] },
    { value: '记得周五前交报销单', entry: 'list', want: [[2, 4, 'date']] },
    { value: '每天跑步', entry: 'mini', want: [] },
    { value: ' 明天跑步', entry: 'mini', want: [[1, 3, 'date']] },
    { value: ' ： 每天 明天3点', entry: 'mini', want: [[3, 5, 'repeat'], [6, 8, 'date'], [8, 10, 'clock']] },
  ];
  it.each(cases)('$entry $value', ({ value, entry, want }) => {
    expect(timeMarks(value, entry).map((m) => [m.start, m.end, m.kind])).toEqual(want);
  });

  it('marks only characters of the value, never whitespace at a mark edge', () => {
    for (const value of ['明天 下午 3点 开会', '  每天  早上7点', '：  明天', '下周 五 2点']) {
      for (const m of timeMarks(value, 'chat')) {
        expect(value.slice(m.start, m.end)).toBe(value.slice(m.start, m.end).trim());
        expect(m.end).toBeGreaterThan(m.start);
      }
    }
  });
});
