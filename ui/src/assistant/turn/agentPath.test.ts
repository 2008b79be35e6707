import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useToasts } from '../../undo/toasts';
import { undoLog } from '../../undo';
import type { ChatMessage, ChatSession } from '../records/chatRecords';
import { NO_ENGINE_TEXT, runAgentPath } from './agentPath';
import type { TurnStore } from './turnStore';
import { abortAgentTurn, runAgentTurn, type TurnCallbacks, type TurnOptions } from './turnRunner';

// The runner is replaced by a script that plays the callbacks a real turn would.
vi.mock('./turnRunner', async (original) => ({
  ...(await original<typeof import('./turnRunner')>()),
  runAgentTurn: vi.fn(),
  abortAgentTurn: vi.fn(),
}));

type Play = (callbacks: TurnCallbacks, options: TurnOptions, signal: AbortSignal) => Promise<{ answered: boolean }>;

interface Rig {
  store: TurnStore;
  saves: number;
  session: (id?: string) => ChatSession;
  run: (play: Play, extra?: { controller?: AbortController; text?: string }) => Promise<boolean | null>;
}

function rig(): Rig {
  let n = 500;
  const earlier: ChatMessage[] = [
    { id: '201', role: 'user', text: '早' },
    { id: '202', role: 'assistant', text: '早上好' },
  ];
  let state = {
    hydrated: true,
    sending: true,
    activeId: 's1',
    sessions: [
      { id: 's1', title: '今天', messages: [...earlier, { id: '210', role: 'user', text: '明天下午三点开会' }, { id: '211', role: 'assistant', text: '', streaming: true }] },
      { id: 's2', title: '别的', messages: [{ id: '301', role: 'user', text: '另一段' }] },
    ] as ChatSession[],
  };
  const r: Rig = {
    saves: 0,
    store: {
      get: () => state,
      set: (patch) => {
        state = { ...state, ...patch };
      },
      save: () => void r.saves++,
      newId: () => String(++n),
    },
    session: (id = 's1') => state.sessions.find((s) => s.id === id)!,
    run: (play, { controller = new AbortController(), text = '明天下午三点开会' } = {}) => {
      vi.mocked(runAgentTurn).mockImplementation((_text, callbacks, options) => play(callbacks, options ?? {}, controller.signal));
      return runAgentPath({
        store: r.store,
        text,
        sessionId: 's1',
        userId: '210',
        replyId: '211',
        isPrivate: false,
        signal: controller.signal,
        sentAt: performance.now(),
        priorUserTurns: ['早'],
      });
    },
  };
  return r;
}

const reply = (r: Rig) => r.session().messages.find((m) => m.id === '211')!;
const created = { kind: 'event' as const, action: 'create' as const, title: '开会', undo: { kind: 'event' as const, id: 'i1', op: 'remove' as const } };

beforeEach(() => {
  vi.mocked(runAgentTurn).mockReset();
  vi.mocked(abortAgentTurn).mockReset();
  useToasts.setState({ toasts: [] });
});

afterEach(() => vi.useRealTimers());

describe('the agent path of a chat turn', () => {
  it('streams the deltas into the placeholder, turns tool calls into cards of this session only, and ends the turn', async () => {
    const r = rig();
    const ok = await r.run(async (cb, options) => {
      expect(options).toMatchObject({ sessionId: 's1', sessionTitle: '今天', private: false });
      // The history is the session's spoken lines before the one just sent.
      expect(options.history).toEqual([
        { role: 'user', text: '早', private: false },
        { role: 'assistant', text: '早上好', private: false },
      ]);
      cb.onToolPlan?.(2);
      cb.onToolStart?.('c1', 'item');
      cb.onToolArgs?.('c1', 'item', { action: 'create', title: '开会' });
      cb.onToolStart?.('c2', 'item');
      cb.onToolEnd?.('c1', 'item', created, false);
      cb.onToolEnd?.('c2', 'item', undefined, true, '时间不对');
      cb.onDelta('记好');
      expect(reply(r)).toMatchObject({ text: '记好', streaming: true });
      cb.onDelta('了。');
      return { answered: true };
    });
    expect(ok).toBe(true);
    expect(r.store.get().sending).toBe(false);
    expect(reply(r)).toMatchObject({ text: '记好了。', streaming: false });
    const cards = r.session().messages.filter((m) => m.tool);
    expect(cards.map((m) => [m.tool!.status, m.tool!.batchTotal, m.tool!.turnId])).toEqual([
      ['done', 2, '211'],
      ['failed', 2, '211'],
    ]);
    expect(cards[0].tool).toMatchObject({ args: { action: 'create', title: '开会' }, display: created });
    expect(cards[1].tool!.error).toBe('时间不对');
    expect(r.session('s2').messages).toHaveLength(1);
    // The change's undo is in the log under the card's message, for Ctrl+Z and the card alike.
    expect(undoLog().some((e) => e.label === '开会' && e.key === `tool:${cards[0].id}`)).toBe(true);
    expect(r.saves).toBeGreaterThan(0);
  });

  it.each([
    ['no text, no card', async () => ({ answered: true }), false, '这一轮我没能给出回应 —— 再说一次试试。'],
    ['a query only, announced', async (cb: TurnCallbacks) => {
      cb.onToolPlan?.(1);
      cb.onToolStart?.('c1', 'item');
      cb.onToolEnd?.('c1', 'item', undefined, false);
      return { answered: true };
    }, false, '查了一下,这一轮没有需要改的。'],
    ['stopped before anything came', async () => ({ answered: true }), true, '停下了 —— 这一轮什么都没有改动。'],
  ])('an empty turn: %s', async (_name, play, stop, text) => {
    const r = rig();
    const controller = new AbortController();
    if (stop) controller.abort();
    await r.run(play as Play, { controller });
    expect(reply(r)).toMatchObject({ text, streaming: false });
  });

  it.each([
    ['an engine failure', { code: 'X/y: z' }, false, 0, 'Nolt 这会儿走神了,稍后再试。(X/y: z)'],
    ['the call cap', { code: 'RATE_LIMITED turn_calls' }, false, 0, '这一轮里工具被调了太多次'],
    ['a stop after two changes', { code: 'ABORTED' }, true, 2, '上面这 2 条已经做好了,剩下的没有动'],
    ['a failure after one change', { code: 'X' }, false, 1, '上面这 1 条已经做好了,只是我最后那句话没说出来 —— 不用再说一遍'],
  ])('a failed turn: %s', async (_name, error, stop, changes, text) => {
    const r = rig();
    const controller = new AbortController();
    const ok = await r.run(
      async (cb) => {
        for (let i = 0; i < changes; i++) {
          cb.onToolStart?.(`c${i}`, 'item');
          cb.onToolEnd?.(`c${i}`, 'item', { ...created, undo: { ...created.undo, id: `i${i}` } }, false);
        }
        if (stop) controller.abort();
        throw Object.assign(new Error(error.code), error);
      },
      { controller },
    );
    expect(ok).toBe(false);
    expect(r.store.get().sending).toBe(false);
    expect(reply(r).streaming).toBe(false);
    expect(reply(r).text.startsWith(text)).toBe(true);
  });

  it.each([
    ['an error after the first words', '我想', 'context full', false, 'Nolt 这会儿走神了,稍后再试。(context full)'],
    ['the engine gone in the middle', '我正在帮你查', 'GATEWAY_UNAVAILABLE: 回话中途断了', false, 'Nolt 这会儿走神了,稍后再试。(GATEWAY_UNAVAILABLE: 回话中途断了)'],
    ['the engine silent past the limit', '我想', 'GATEWAY_TIMEOUT', false, '等了一分钟,那边一直没开口。这一轮什么都没有改动 —— 再说一次试试。'],
    ['a stop the user asked for', '好的,我', 'ABORTED', true, undefined],
  ])('a reply that broke off keeps its words and says why under them: %s', async (_name, words, code, stop, said) => {
    const r = rig();
    const controller = new AbortController();
    const ok = await r.run(
      async (cb) => {
        cb.onDelta(words);
        if (stop) controller.abort();
        throw Object.assign(new Error(code), { code });
      },
      { controller },
    );
    expect(ok).toBe(false);
    expect(reply(r).text).toBe(words);
    expect(reply(r).brokenOff).toBe(said);
    expect(reply(r).streaming).toBe(false);
  });

  it('keeps each card as it appears, before the turn ends', async () => {
    const r = rig();
    const seen: number[] = [];
    await r.run(async (cb) => {
      const before = r.saves;
      cb.onToolStart?.('c1', 'reminder');
      seen.push(r.saves - before);
      cb.onToolEnd?.('c1', 'reminder', { ...created, kind: 'reminder' }, false);
      seen.push(r.saves - before);
      return { answered: true };
    });
    expect(seen).toEqual([1, 2]);
  });

  it('a stop reaches the runner at once, and a card still waiting reads interrupted at the end', async () => {
    const r = rig();
    const controller = new AbortController();
    const ok = await r.run(
      async () => {
        r.store.set({
          sessions: r.store.get().sessions.map((s) =>
            s.id === 's1'
              ? { ...s, messages: [...s.messages, { id: '220', role: 'assistant', text: '', draft: { kind: 'memory', title: '对花生过敏' }, draftState: 'pending', confirmId: 'k1' } as ChatMessage] }
              : s,
          ),
        });
        controller.abort();
        expect(abortAgentTurn).toHaveBeenCalledTimes(1);
        throw Object.assign(new Error('aborted'), { code: '' });
      },
      { controller },
    );
    expect(ok).toBe(false);
    expect(r.session().messages.find((m) => m.id === '220')?.draftState).toBe('interrupted');
    expect(reply(r).text).toBe('停下了 —— 这一轮什么都没有改动。');
  });

  it('hands the turn to the local reply with a toast when no engine can answer', async () => {
    const r = rig();
    expect(await r.run(async () => ({ answered: false }))).toBeNull();
    expect(useToasts.getState().toasts.map((t) => t.text)).toContain(NO_ENGINE_TEXT);
    // The placeholder is left for the local reply to fill.
    expect(reply(r)).toMatchObject({ text: '', streaming: true });
  });
});
