// A build without the agent service: once the user gave the local engine its program and model,
// the turn goes to the agent over that engine; before that, the local rule reply answers.
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { usePrefs } from '../../prefs';
import { TextRepo } from '../../reminders/testKit';
import { resetToastsForTests } from '../../undo/toasts';
import { resetLocalAiForTests, useLocalAi } from './localAi';
import { createChatStore } from '..';

const agent = vi.hoisted(() => ({ calls: 0 }));
vi.mock('./agentPath', () => ({
  runAgentPath: async () => {
    agent.calls += 1;
    return undefined;
  },
}));

describe('send in a build without the agent service', () => {
  beforeEach(() => {
    agent.calls = 0;
    localStorage.clear();
    resetToastsForTests();
    resetLocalAiForTests();
    usePrefs.setState({ offline: false, privacyMode: false });
  });

  it.each([
    ['the engine not ready: the rule reply answers', false, 0],
    ['the engine ready: the agent answers over it', true, 1],
  ])('%s', async (_name, ready, calls) => {
    useLocalAi.setState({ ready });
    const repo = new TextRepo();
    const store = createChatStore({ repo: async () => repo, remember: () => null, forget: () => undefined, addDraft: () => undefined, privacyMode: () => false });
    await store.getState().hydrate();
    await store.getState().send('你好');
    expect(agent.calls).toBe(calls);
    const reply = store.getState().sessions.flatMap((s) => s.messages).find((m) => m.role === 'assistant');
    // The rule reply types itself out; the agent's (mocked here) writes nothing.
    expect((reply?.text ?? '') !== '').toBe(!ready);
  });
});
