import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePrefs } from '../../prefs';
import { UNANSWERED_TEXT, type ChatMessage } from '../records/chatRecords';
import { ChatPanel } from './ChatPanel';
import { READING_NOTE_MS } from './MessageList';
import { resetLocalAiForTests, useLocalAi } from '../turn/localAi';
import { setChatTurns, useChat } from '..';

const lines = (n: number): ChatMessage[] =>
  Array.from({ length: n }, (_, i) => ({ id: String(200 + i), role: i % 2 ? 'assistant' : 'user', text: `第 ${i + 1} 句` }));

function showSession(messages: ChatMessage[]) {
  useChat.setState({ sessions: [{ id: '101', title: '今天', messages }], activeId: '101', sending: false, draft: '' });
  render(<ChatPanel collapsed={false} onToggle={() => undefined} />);
}

beforeEach(() => {
  resetLocalAiForTests();
  usePrefs.setState({ privacyMode: false, offline: false, lastRoute: null });
});

afterEach(() => {
  cleanup();
  resetLocalAiForTests();
});

describe('the header pills of this build (no cloud)', () => {
  const pills = () => [screen.getByTestId('chat-mode').textContent, screen.queryByTestId('chat-answer')?.textContent ?? null];
  it.each([
    ['no engine: the rule replies, never online', {}, false, ['', '规则回复']],
    ['no engine, offline: still the rule replies, never offline', { offline: true }, false, ['', '规则回复']],
    ['the engine installed: the local model', {}, true, ['', '本机模型']],
    ['privacy mode with the engine installed', { privacyMode: true }, true, ['隐私模式', '本机模型']],
    ['privacy mode without the engine', { privacyMode: true }, false, ['隐私模式', '规则回复']],
    ['the last line found the engine not answering', { lastRoute: { reason: 'privacy', kind: null, at: 1 } }, true, ['', '规则回复']],
  ])('%s', (_name, prefs, ready, shown) => {
    usePrefs.setState(prefs as never);
    useLocalAi.setState({ ready });
    showSession(lines(2));
    expect(pills()).toEqual(shown);
    expect(screen.queryByText('在线')).toBeNull();
  });

  it('shows the local model as soon as the engine reads ready, without a new render from elsewhere', () => {
    showSession(lines(2));
    expect(pills()).toEqual(['', '规则回复']);
    act(() => useLocalAi.getState().setReady(true));
    expect(pills()).toEqual(['', '本机模型']);
  });
});

describe('a reply waiting for its first words', () => {
  afterEach(() => vi.useRealTimers());
  const waiting: ChatMessage[] = [
    { id: '201', role: 'user', text: '帮我看看下周' },
    { id: '202', role: 'assistant', text: '', streaming: true },
  ];

  it.each([
    ['the local model answers: after a few seconds it says the model is reading', true, '本机模型正在读这段对话…'],
    ['the rule replies answer: only the dots', false, null],
  ])('%s', (_name, ready, note) => {
    vi.useFakeTimers();
    useLocalAi.setState({ ready });
    useChat.setState({ sending: true });
    render(<ChatPanel collapsed={false} onToggle={() => undefined} />);
    act(() => useChat.setState({ sessions: [{ id: '101', title: '今天', messages: waiting }], activeId: '101', sending: true }));
    act(() => void vi.advanceTimersByTime(READING_NOTE_MS - 1));
    expect(screen.queryByTestId('local-reading')).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByTestId('local-reading')?.textContent ?? null).toBe(note);
    // The stop stays at hand all the while.
    expect(screen.getByTitle('停止')).toBeTruthy();
  });
});

describe('the folded-history divider', () => {
  it.each([
    ['24 lines of text: nothing folded', lines(24), null],
    ['30 lines of text: the oldest 6 go as a digest', lines(30), '更早的 6 条已折叠成摘要'],
    ['cards without text do not count', [...lines(24), ...lines(3).map((m, i) => ({ ...m, id: `9${i}`, text: '', tool: { status: 'done' as const, name: 'item', turnId: 't1', batchTotal: 3 } }))], null],
  ])('%s', (_name, messages, divider) => {
    showSession(messages);
    expect(screen.queryByTestId('history-folded')?.textContent ?? null).toBe(divider);
  });
});

describe('a line a restart found without its answer', () => {
  afterEach(() => setChatTurns(null));

  it('says so under it and offers 重新生成, which sends the line again; an earlier one offers nothing', () => {
    const sent: string[] = [];
    setChatTurns({ send: async (_chat, text) => void sent.push(text), abort: () => undefined });
    const unanswered = (id: string): ChatMessage => ({ id, role: 'assistant', text: '', brokenOff: UNANSWERED_TEXT });
    showSession([
      { id: '201', role: 'user', text: '早上好' },
      unanswered('202'),
      { id: '203', role: 'user', text: '你好' },
      unanswered('204'),
    ]);
    expect(screen.getAllByText(UNANSWERED_TEXT)).toHaveLength(2);
    const again = screen.getAllByRole('button', { name: '重新生成' });
    expect(again).toHaveLength(1);
    fireEvent.click(again[0]);
    expect(sent).toEqual(['你好']);
    expect(useChat.getState().sessions[0].messages.map((m) => m.id)).toEqual(['201', '202']);
  });
});
