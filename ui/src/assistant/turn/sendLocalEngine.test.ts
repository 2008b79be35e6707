// A build without the agent service: once the user gave the local engine its program and model,
// the turn goes to the agent over that engine; before that, the local rule reply answers. And when
// the line sent is written on the agent path: once its request has left, not before.
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { usePrefs } from '../../prefs';
import { MemoryRepo } from '../../storage/testing';
import { resetToastsForTests } from '../../undo/toasts';
import { resetLocalAiForTests, useLocalAi } from './localAi';
import { createChatStore } from '..';

const agent = vi.hoisted(() => ({ calls: 0, play: null as null | ((turn: { onRequest?: () => void }) => Promise<boolean | null>) }));
vi.mock('./agentPath', () => ({
  runAgentPath: async (turn: { onRequest?: () => void }) => {
    agent.calls += 1;
    return agent.play ? agent.play(turn) : undefined;
  },
}));

describe('send in a build without the agent service', () => {
  beforeEach(() => {
    agent.calls = 0;
    agent.play = null;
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
    const repo = new MemoryRepo();
    const store = createChatStore({ repo: async () => repo, remember: () => null, forget: () => undefined, addDraft: () => undefined, privacyMode: () => false });
    await store.getState().hydrate();
    await store.getState().send('你好');
    expect(agent.calls).toBe(calls);
    const reply = store.getState().sessions.flatMap((s) => s.messages).find((m) => m.role === 'assistant');
    // The rule reply types itself out; the agent's (mocked here) writes nothing.
    expect((reply?.text ?? '') !== '').toBe(!ready);
  });

  it.each([
    ['a turn whose request leaves', true, true],
    ['a turn handed to the rule reply before any request', false, null],
  ])('the line sent is written after the request, never before: %s', async (_name, requested, ended) => {
    useLocalAi.setState({ ready: true });
    const repo = new MemoryRepo();
    const store = createChatStore({ repo: async () => repo, remember: () => null, forget: () => undefined, addDraft: () => undefined, privacyMode: () => false });
    await store.getState().hydrate();
    await store.getState().writesSettled();
    const written = () => [...repo.tables.values()].some((lists) => [...lists.values()].some((rows) => rows.some((row) => row.includes('明天开会'))));
    const seen: boolean[] = [];
    agent.play = async (turn) => {
      await store.getState().writesSettled();
      seen.push(written());
      if (requested) turn.onRequest?.();
      // What runs right after the request was handed over (the response's first piece) finds the line not yet written.
      await Promise.resolve();
      await store.getState().writesSettled();
      seen.push(written());
      await new Promise((r) => setTimeout(r, 0));
      await store.getState().writesSettled();
      seen.push(written());
      return ended;
    };
    await store.getState().send('明天开会');
    await store.getState().writesSettled();
    expect(seen).toEqual(requested ? [false, false, true] : [false, false, false]);
    expect(written()).toBe(true);
  });
});
