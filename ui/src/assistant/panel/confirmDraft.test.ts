import { afterEach, describe, expect, it } from 'vitest';

import { useChat } from '..';
import { useSchedule } from '../../schedule/useSchedule';
import { setRepoForTests } from '../../storage/openRepo';
import { MemoryRepo } from '../../storage/testing';
import { confirmDraft } from './MessageList';

afterEach(() => setRepoForTests(null));

describe("a draft card's confirm before the schedule is read", () => {
  it('is held, the card still open, and the item is added once when the schedule is read', async () => {
    setRepoForTests(new MemoryRepo());
    const draft = { kind: 'todo' as const, title: '买牛奶' };
    useChat.setState({
      sessions: [{ id: 's1', title: '今天', messages: [{ id: 'm1', role: 'assistant', text: '', draft, draftState: 'pending' }] }],
      activeId: 's1',
    });
    const state = () => useChat.getState().sessions[0].messages[0].draftState;

    expect(() => confirmDraft('m1', draft)).not.toThrow();
    expect(state()).toBe('pending');
    expect(useSchedule.getState().todos).toEqual([]);

    await useSchedule.getState().hydrate();
    await Promise.resolve();
    expect(useSchedule.getState().todos.map((t) => t.title)).toEqual(['买牛奶']);
    expect(state()).toBe('accepted');
  });
});
