import { render, screen, fireEvent } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../records/chatRecords';
import { counterText, fuzzyScore, groupMessages, quotedSend, suggestFor, suggestionCorpus } from './messages';
import { listRows } from './MessageList';
import { MessageText } from './MessageText';

const tool = (id: string, turnId: string): ChatMessage => ({ id, role: 'assistant', text: '', tool: { status: 'done', name: 'item', turnId, batchTotal: 1 } });
const say = (id: string, text: string, role: ChatMessage['role'] = 'user'): ChatMessage => ({ id, role, text });

describe('groupMessages', () => {
  it('puts consecutive tool-only messages of one turn together and everything else alone', () => {
    const withText = { ...tool('5', 't1'), text: '好的' };
    const messages = [say('1', '记两件事'), tool('2', 't1'), tool('3', 't1'), tool('4', 't2'), withText, tool('6', 't1'), say('7', '谢谢', 'assistant')];
    expect(groupMessages(messages).map((g) => (g.kind === 'tools' ? g.messages.map((m) => m.id) : g.message.id))).toEqual(['1', ['2', '3'], ['4'], '5', ['6'], '7']);
  });
});

describe('listRows', () => {
  const streaming = (id: string): ChatMessage => ({ id, role: 'assistant', text: '', streaming: true });
  const row = (r: ReturnType<typeof listRows>[number]) =>
    r.kind === 'tools' ? `${r.messages.map((m) => m.id).join('+')}${r.laterUser ? ' before a line' : ''}` : `${r.message.id}${r.showOrb ? ' orb' : ''}`;
  it.each([
    ['an empty reply that is over has no row', [say('1', '在吗'), { ...streaming('2'), streaming: false }], ['1']],
    ['a reply still waiting for its first words shows, with the orb', [say('1', '在吗'), streaming('2')], ['1', '2 orb']],
    ['a waiting reply right after the cards has no row', [say('1', '记两件事'), tool('2', 't1'), tool('3', 't1'), streaming('4')], ['1', '2+3']],
    [
      "a turn's cards are one row, which knows a later line follows it; an absorbed message has none",
      [say('1', '记一件'), tool('2', 't1'), { ...say('3', '好了', 'assistant'), absorbed: true as const }, say('4', '再记一件'), tool('5', 't2')],
      ['1', '2 before a line', '4', '5'],
    ],
    ['a reply after a reply or after cards goes without the orb', [say('1', '你好'), say('2', '你好', 'assistant'), say('3', '还在', 'assistant'), tool('4', 't1'), say('5', '好了', 'assistant')], ['1', '2 orb', '3', '4', '5']],
  ])('%s', (_name, messages, rows) => {
    expect(listRows(messages).map(row)).toEqual(rows);
  });
});

describe('fuzzyScore and suggestions', () => {
  it.each([
    ['明天下午开会', '下午', { score: 1000 - 4 - 0.6, positions: [2, 3] }],
    ['ABC', 'ab', { score: 1000 - 0.3, positions: [0, 1] }],
    // 明 at 0 (1 + 3), 会 after a gap (1): 5 − 6/20
    ['明天下午开会', '明会', { score: 5 - 0.3, positions: [0, 5] }],
    // 天 at 1 (1), 下 right after (2 + 1), 会 after a gap (1): 5 − 0.3
    ['明天下午开会', '天下会', { score: 5 - 0.3, positions: [1, 2, 5] }],
    ['明天下午开会', '会明', null],
  ])('%s ~ %s', (text, query, match) => {
    const got = fuzzyScore(text, query);
    if (match === null) expect(got).toBeNull();
    else {
      expect(got?.positions).toEqual(match.positions);
      expect(got?.score).toBeCloseTo(match.score, 6);
    }
  });

  it('offers earlier lines where the text occurs earliest first, scattered matches after, never the input itself', () => {
    const corpus = suggestionCorpus([
      { id: 's1', title: '', messages: [say('1', '周五开会'), say('2', '开会前准备材料'), say('3', '好', 'user'), say('4', '开一次复盘会')] },
      { id: 's2', title: '', messages: [say('5', '开会前准备材料'), say('6', '开会')] },
    ]);
    expect(corpus).toEqual(['开一次复盘会', '开会前准备材料', '周五开会', '开会']);
    expect(suggestFor(corpus, ' 开会 ').map((s) => s.text)).toEqual(['开会前准备材料', '周五开会', '开一次复盘会']);
    expect(suggestFor(corpus, '开')).toEqual([]);
  });
});

describe('the input texts', () => {
  it('quotes the first 80 characters of a long reply with an ellipsis, a short one whole', () => {
    const long = 'x'.repeat(100);
    expect(quotedSend(long, '这个呢')).toBe(`> ${'x'.repeat(80)}…\n\n这个呢`);
    expect(quotedSend('短的', '嗯')).toBe('> 短的\n\n嗯');
  });

  it.each([
    [3600, null],
    [3601, '3601 / 4,000'],
    [4000, '4000 / 4,000'],
    [4001, '4001 / 4,000'],
  ])('the counter at %d characters reads %j', (n, text) => expect(counterText(n)).toBe(text));
});

describe('MessageText', () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `第${i + 1}行`).join('\n');

  it('shows 14 lines whole and folds 15 to 8 with a toggle', () => {
    const { unmount } = render(<MessageText text={lines(14)} />);
    expect(screen.getByTestId('message-text').textContent).toContain('第14行');
    expect(screen.queryByTestId('message-fold')).toBeNull();
    unmount();
    render(<MessageText text={lines(15)} />);
    expect(screen.getByTestId('message-text').textContent).toContain('第8行');
    expect(screen.getByTestId('message-text').textContent).not.toContain('第9行');
    fireEvent.click(screen.getByText('共 15 行'));
    expect(screen.getByTestId('message-text').textContent).toContain('第15行');
    expect(screen.getByText('收起')).toBeTruthy();
  });

  it('makes bullets, code and bold out of the text, and never markup', () => {
    const { container } = render(<MessageText text={'- 买 `milk`\n* **要紧** 的事\n<b>不是粗体</b>'} />);
    expect(container.querySelector('code')?.textContent).toBe('milk');
    expect(container.querySelector('strong')?.textContent).toBe('要紧');
    expect(container.querySelector('b')).toBeNull();
    expect(container.textContent).toContain('<b>不是粗体</b>');
    expect(container.textContent?.match(/·/g)).toHaveLength(2);
  });
});
