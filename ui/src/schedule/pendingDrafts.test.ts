import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../assistant/records/chatRecords';
import { useChat } from '../assistant';
import { usePendingDrafts } from './pendingDrafts';

const draft = { kind: 'event' as const, title: '开会', startAt: '2026-12-18T07:00:00.000Z' };
const show = (messages: ChatMessage[]) => useChat.setState({ sessions: [{ id: 's1', title: '', messages }], activeId: 's1' });

describe('usePendingDrafts', () => {
  it('keeps the same list, without drawing its view again, while a reply streams, and gives a new one when a draft comes or is answered', () => {
    const waiting: ChatMessage = { id: '2', role: 'assistant', text: '', draft, draftState: 'pending' };
    act(() => show([{ id: '1', role: 'user', text: '明天开会' }, waiting, { id: '3', role: 'assistant', text: '好', streaming: true }]));
    let draws = 0;
    const { result } = renderHook(() => {
      draws += 1;
      return usePendingDrafts();
    });
    const first = result.current;
    const drawn = draws;
    expect(first.map((d) => d.msgId)).toEqual(['2']);

    act(() => show([{ id: '1', role: 'user', text: '明天开会' }, waiting, { id: '3', role: 'assistant', text: '好的,记', streaming: true }]));
    expect(result.current).toBe(first);
    expect(draws).toBe(drawn);

    act(() => show([{ id: '1', role: 'user', text: '明天开会' }, { ...waiting, draftState: 'accepted' }]));
    expect(result.current).toEqual([]);
  });
});
