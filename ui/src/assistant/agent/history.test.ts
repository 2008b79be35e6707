import { describe, expect, it, vi } from 'vitest';
import { compactHistory, estimateTokens, limitHistory, summaryInput, textTokens, toChatMessages } from './history';
import { CONTEXT_WINDOW, emptyUsage, reserveTokens, type AssistantMessage, type ChatMessageOut, type LoopMessage } from './localChannel';

const user = (content: string): LoopMessage => ({ role: 'user', content });
const reply = (text: string, extra: Partial<AssistantMessage> = {}): AssistantMessage => ({
  role: 'assistant',
  content: [{ type: 'text', text }],
  usage: emptyUsage(),
  stopReason: 'stop',
  ...extra,
});
const withTotal = (text: string, totalTokens: number, stopReason: AssistantMessage['stopReason'] = 'stop') =>
  reply(text, { usage: { ...emptyUsage(), totalTokens }, stopReason });

describe('the context window', () => {
  it('keeps a quarter of the engine window free for the answer', () => {
    expect(CONTEXT_WINDOW).toBe(16384);
    expect(reserveTokens(CONTEXT_WINDOW)).toBe(4096);
    expect(reserveTokens(200000)).toBe(16384);
  });
});

describe('estimateTokens', () => {
  it.each([
    ['without usage: a quarter of all characters, each message rounded up', [user('a'.repeat(10)), reply('b'.repeat(3))], 3 + 1],
    ['the newest usable total plus what came after', [user('x'), withTotal('y', 500), user('z'.repeat(8))], 502],
    ['errored and stopped replies are no anchor', [withTotal('y', 500), user('abcd'), withTotal('', 9000, 'error'), withTotal('', 7000, 'aborted')], 501],
    ['a zero total is no anchor', [withTotal('abcd', 0)], 1],
    ['Chinese characters and full-width punctuation a token each, the rest a quarter', [user('明天下午3点开会,好吗?ok')], 10 + 1],
    ['a tool call counts its name and argument text', [{ ...reply(''), content: [{ type: 'toolCall', id: 'c', name: 'item', arguments: { title: '买菜' } }] }], 2 + (4 + 12) / 4],
  ])('%s', (_name, messages, tokens) => expect(estimateTokens(messages as LoopMessage[])).toBe(tokens));
});

describe('textTokens', () => {
  it.each([
    ['plain letters, a quarter rounded up', 'abcdefghi', 4, 3],
    ['plain letters, a third for the kept tail', 'abcdefghi', 3, 3],
    ['ideographs one each', '会议', 4, 2],
    ['a rare ideograph outside the basic plane is one token, not two', '𠀀a', 4, 1 + 1],
    ['kana, hangul and full-width punctuation', 'かな한。', 4, 4],
    ['an image share counts as plain characters', '', 4, 1200],
  ])('%s', (name, text, perToken, tokens) => expect(textTokens(text, perToken, name.includes('image') ? 4800 : 0)).toBe(tokens));
});

describe('compactHistory', () => {
  const summarize = vi.fn(async () => '用户周五要交报告');

  it('never compacts fewer than six messages, however big', async () => {
    const big = Array.from({ length: 5 }, (_, i) => (i % 2 ? reply('长'.repeat(100_000)) : user('长'.repeat(100_000))));
    const result = await compactHistory(big, summarize, CONTEXT_WINDOW);
    expect(result.compacted).toBe(false);
    // Sent, every body but a final user message is cut to 8000 characters.
    const sent = toChatMessages(big);
    expect(sent.map((m) => (m.content as string).length)).toEqual([8000, 8000, 8000, 8000, 100_000]);
  });

  it('counts the wall in UTF-8 bytes: four-byte characters pass it below the token limit', async () => {
    // 21,000 emoji are 84,000 bytes but only 10,500 estimated tokens.
    const emoji = Array.from({ length: 7 }, (_, i) => (i % 2 ? reply('😀'.repeat(3000)) : user('😀'.repeat(3000))));
    const ascii = Array.from({ length: 7 }, (_, i) => (i % 2 ? reply('a'.repeat(4000)) : user('a'.repeat(4000))));
    expect((await compactHistory(ascii, summarize, CONTEXT_WINDOW)).compacted).toBe(false);
    const result = await compactHistory(emoji, summarize, CONTEXT_WINDOW);
    expect(result.compacted).toBe(true);
    expect(result.tokensBefore).toBe(10_500);
    expect(result.messages[0]).toMatchObject({ role: 'user', content: '[早先对话的摘要]\n用户周五要交报告' });
    expect(result.messages[1].role).toBe('user');
  });

  it('counts a Chinese character as a token: 13,300 of them fill the window that the same count of letters leaves free', async () => {
    // 39,900 bytes, under the wall; a quarter of the characters would be 3,325 tokens.
    const chinese = Array.from({ length: 7 }, (_, i) => (i % 2 ? reply('中'.repeat(1900)) : user('中'.repeat(1900))));
    const ascii = Array.from({ length: 7 }, (_, i) => (i % 2 ? reply('a'.repeat(1900)) : user('a'.repeat(1900))));
    expect((await compactHistory(ascii, summarize, CONTEXT_WINDOW)).compacted).toBe(false);
    const result = await compactHistory(chinese, summarize, CONTEXT_WINDOW);
    expect(result).toMatchObject({ compacted: true, tokensBefore: 13_300 });
    // The kept tail is charged the same way: 4,096 tokens hold two messages of 1,900 characters, and
    // the tail starts at a user message.
    expect(result.messages.slice(1)).toEqual(chinese.slice(4));
  });

  it('compacts when the estimate passes the window less its reserve, keeping the tail from a user message', async () => {
    const messages: LoopMessage[] = [
      user('早'),
      withTotal('早上好', 13_000),
      user('帮我看看'),
      { ...reply(''), content: [{ type: 'toolCall', id: 'c', name: 'item', arguments: {} }], stopReason: 'toolUse' },
      { role: 'toolResult', toolCallId: 'c', toolName: 'item', content: [{ type: 'text', text: 'x'.repeat(13_000) }], details: {}, isError: false },
      reply('看完了'),
      user('谢谢'),
    ];
    const result = await compactHistory(messages, summarize, CONTEXT_WINDOW);
    expect(result.compacted).toBe(true);
    expect(result.tokensBefore).toBe(13_000 + 4 + 2 + 3250 + 3 + 2);
    expect(result.messages.slice(1)).toEqual(messages.slice(6));
  });

  it('leaves the history as it was when the summary fails or comes back empty', async () => {
    const chinese = Array.from({ length: 7 }, (_, i) => (i % 2 ? reply('中'.repeat(4000)) : user('中'.repeat(4000))));
    for (const failing of [async () => null, async () => '']) {
      const result = await compactHistory(chinese, failing, CONTEXT_WINDOW);
      expect(result).toEqual({ compacted: false, messages: chinese });
    }
  });
});

describe('limitHistory', () => {
  it('drops oversize and surplus calls with their results, and keeps the newest 120 messages', () => {
    const calls = Array.from({ length: 34 }, (_, i) => ({
      id: `c${i}`,
      type: 'function' as const,
      function: { name: 'item', arguments: i === 0 ? 'x'.repeat(8001) : '{}' },
    }));
    const messages: ChatMessageOut[] = [
      { role: 'user', content: 'u' },
      { role: 'assistant', content: null, tool_calls: calls },
      ...calls.map((c) => ({ role: 'tool' as const, tool_call_id: c.id, content: 'ok' })),
    ];
    const report = limitHistory(messages);
    expect(report.droppedOversizeArgs).toBe(1);
    expect(report.droppedCalls).toBe(1);
    expect(report.droppedResults).toBe(2);
    const kept = report.messages[1];
    expect(kept.role === 'assistant' && kept.tool_calls?.map((c) => c.id)).toEqual(calls.slice(1, 33).map((c) => c.id));

    const long = Array.from({ length: 130 }, (_, i) => ({ role: 'user' as const, content: String(i) }));
    const trimmed = limitHistory(long);
    expect(trimmed.droppedOldest).toBe(10);
    expect(trimmed.messages[0]).toEqual({ role: 'user', content: '10' });
  });
});

describe('summaryInput', () => {
  const text = (m: { t: string }) => m.t;
  const withText = (_m: { t: string }, t: string) => ({ t });
  const marker = () => ({ t: '[…中间对话省略…]' });

  it('cuts a single long message in the middle and keeps the first and newest of many', () => {
    const [one] = summaryInput([{ t: 'a'.repeat(7000) }], text, withText, marker);
    expect(one.t.length).toBeLessThanOrEqual(6000);
    expect(one.t).toContain('[…中间对话省略…]');

    const many = Array.from({ length: 10 }, (_, i) => ({ t: String(i).repeat(1000) }));
    const out = summaryInput(many, text, withText, marker);
    expect(out[0]).toEqual(many[0]);
    expect(out[1]).toEqual(marker());
    expect(out.slice(2)).toEqual(many.slice(-4));
  });
});
