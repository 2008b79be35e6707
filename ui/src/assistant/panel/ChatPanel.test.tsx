import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { usePrefs } from '../../prefs';
import { UNANSWERED_TEXT, type ChatMessage } from '../records/chatRecords';
import { ChatPanel } from './ChatPanel';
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

describe('the header pills', () => {
  it.each([
    ['privacy mode with the engine installed', { privacyMode: true }, true, true],
    ['privacy mode without the engine', { privacyMode: true }, false, false],
    ['offline with the engine installed', { offline: true }, true, true],
    ['online, no route yet, engine installed', {}, true, false],
    ['the last turn went to the local engine', { lastRoute: { reason: 'noaccount', kind: 'local', at: 1 } }, false, true],
    ['the last turn went nowhere, even in privacy mode with the engine', { privacyMode: true, lastRoute: { reason: 'privacy', kind: 'none', at: 1 } }, true, false],
  ])('%s', (_name, prefs, ready, pill) => {
    usePrefs.setState(prefs as never);
    useLocalAi.setState({ ready });
    showSession(lines(2));
    expect(screen.queryByText('本机模型') !== null).toBe(pill);
  });

  it('shows the pill as soon as the engine reads ready, without a new render from elsewhere', () => {
    usePrefs.setState({ privacyMode: true });
    showSession(lines(2));
    expect(screen.queryByText('本机模型')).toBeNull();
    act(() => useLocalAi.getState().setReady(true));
    expect(screen.getByText('本机模型')).toBeTruthy();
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
