import { describe, expect, it } from 'vitest';
import type { DisplayCard } from '../contract/contract';
import { derivedNotes, effKind, headline, iconOf, isDerivedNote, kindIcon, runningLabel, toneOf } from './words';

const card = (fields: Partial<DisplayCard>): DisplayCard => ({ kind: 'event', action: 'create', title: 't', ...fields });

describe('headline', () => {
  it.each([
    ['event', 'create', 'item', '已创建日程'],
    ['todo', 'complete', 'item', '已完成待办'],
    ['todo', 'create', 'slot', '已排时间'],
    ['todo', 'update', 'slot', '已改时间'],
    ['todo', 'delete', 'slot', '已取消时间'],
    ['todo', 'query', 'slot', '看了看时间'],
    ['slot', 'complete', 'slot', '已完成时间'],
    ['memory', 'search', 'memory', '已检索记忆'],
    ['reminder', 'delete', 'reminder', '已删除提醒'],
    ['goal', 'update', 'goal', '已更新目标'],
    ['habit', 'create', 'goal', '已创建习惯'],
    ['focus', 'create', 'focus', '已创建专注'],
    ['ask', 'query', 'ask', '清单询问'],
    ['other', 'create', 'item', '已创建条目'],
  ] as const)('%s %s by %s reads %s', (kind, action, tool, text) => {
    expect(headline(card({ kind: kind as DisplayCard['kind'], action }), tool)).toBe(text);
  });

  it('reads 未采纳 for a declined card, whatever it proposed', () => {
    expect(headline(card({ declined: true, action: 'delete' }), 'item')).toBe('未采纳');
  });

  it('counts a to-do card of the slot tool as a time block only', () => {
    expect(effKind(card({ kind: 'todo' }), 'slot')).toBe('slot');
    expect(effKind(card({ kind: 'todo' }), 'item')).toBe('todo');
    expect(effKind(card({ kind: 'event' }), 'slot')).toBe('event');
  });
});

describe('tones, icons and running labels', () => {
  it.each([
    ['update', 'upd'],
    ['delete', 'del'],
    ['create', 'new'],
    ['complete', 'new'],
    [undefined, 'new'],
  ] as const)('%s is tone %s', (action, tone) => expect(toneOf(action)).toBe(tone));

  it('gives every card kind its own icon and an unknown kind the info icon', () => {
    const kinds = ['event', 'todo', 'slot', 'reminder', 'focus', 'memory', 'ask', 'goal', 'habit'];
    expect(new Set(kinds.map((k) => iconOf(k))).size).toBe(kinds.length);
    expect(kinds.every((k) => iconOf(k) === kindIcon[k])).toBe(true);
    expect(kinds.includes(Object.keys(kindIcon).find((k) => kindIcon[k] === iconOf('weather')) ?? '')).toBe(false);
  });

  it.each([
    ['item', '正在查看日程…'],
    ['ask', '在等你选…'],
    ['reminder', '正在设置提醒…'],
    ['memory', '正在记录…'],
    ['slot', '正在处理…'],
    ['goal', '正在处理…'],
  ])('a running %s call reads %s', (tool, text) => expect(runningLabel(tool)).toBe(text));
});

describe('derived notes', () => {
  const items = (n: number) => Array.from({ length: n }, (_, i) => ({ id: String(i), title: `第${i}条`, kind: 'event' }));

  it.each([
    [undefined, []],
    [0, ['暂无', '没有找到']],
    [3, ['共 3 条', '共 3 段', '找到 3 条']],
  ])('a list of %s items derives %j', (n, notes) => {
    expect(derivedNotes(n === undefined ? {} : { items: items(n) })).toEqual(notes);
  });

  it.each([
    ['共 3 条', 3, true],
    [' 找到 3 条 ', 3, true],
    ['共 2 条', 3, false],
    ['暂无', 0, true],
    ['暂无', 1, false],
    ['明天有雨', 3, false],
  ] as const)('note %j over %d items is derived: %s', (note, n, derived) => {
    expect(isDerivedNote({ note, items: items(n) })).toBe(derived);
  });

  it('never hides the note of a card without a list', () => {
    expect(isDerivedNote({ note: '暂无' })).toBe(false);
  });
});
