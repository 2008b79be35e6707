import { Type } from '@sinclair/typebox';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Agent } from '../agent/agentLoop';
import type { Assistant, AssistantOptions } from '../agent/assistant';
import { emptyUsage, type AssistantMessage, type AssistantMessageEvent } from '../agent/localChannel';
import { createTurnRunner, failOpenTools, OPEN_CALL_TEXT, type RunnerDeps, type TurnCallbacks } from './turnRunner';

vi.mock('../../platform', () => ({
  platform: {
    localAi: {
      status: vi.fn(async () => ({ runtime_ready: true, model_ready: true, running: false, base_url: 'http://127.0.0.1:18081' })),
      start: vi.fn(async () => {
        await new Promise((r) => setTimeout(r, 10));
        return 'http://127.0.0.1:18081';
      }),
      install: vi.fn(),
      onProgress: vi.fn(() => () => undefined),
    },
  },
}));

type Script = (callCount: number) => AssistantMessageEvent[] | 'stall';

function message(content: AssistantMessage['content'], stopReason: AssistantMessage['stopReason']): AssistantMessage {
  return { role: 'assistant', content, usage: emptyUsage(), stopReason };
}

/** An assistant whose model answers from the script and whose one tool waits until released. */
function fakeAssistant(script: Script, built: AssistantOptions[]) {
  return (options: AssistantOptions): Assistant => {
    built.push(options);
    let calls = 0;
    const waiting = Type.Object({});
    const tools = [
      {
        name: 'ask',
        label: 'ask',
        description: '问一下',
        parameters: waiting,
        execute: () => new Promise<never>(() => undefined),
      },
    ];
    const agent = new Agent({
      tools,
      stream: (_history, signal) =>
        (async function* () {
          const events = script(calls++);
          if (events === 'stall') {
            await new Promise((_, reject) => signal.addEventListener('abort', () => reject(new Error('stopped'))));
            return;
          }
          yield* events;
        })(),
    });
    return {
      agent,
      tools,
      ports: { routing: { privacyMode: () => false, hasAccount: () => false }, persona: { card: () => '人设' } } as never,
      abort: () => agent.abort(),
      lastExtraction: () => Promise.resolve(),
      lastSystemPrompt: () => '',
      async send(text, o) {
        await agent.prompt(text, {}, o?.signal);
        return { answered: true };
      },
    };
  };
}

const answer = (text: string): AssistantMessageEvent[] => [{ type: 'done', reason: 'stop', message: message([{ type: 'text', text }], 'stop') }];

function runner(script: Script, overrides: Partial<RunnerDeps> = {}) {
  const built: AssistantOptions[] = [];
  const deps: RunnerDeps = {
    ensureStarted: vi.fn(async () => 'http://127.0.0.1:18081'),
    lastAddress: () => null,
    forgetAddress: vi.fn(),
    restartEngine: vi.fn(async () => 'http://127.0.0.1:18081'),
    makePorts: () => ({}) as never,
    makeAssistant: fakeAssistant(script, built),
    online: () => true,
    onRoute: vi.fn(),
    ...overrides,
  };
  return { run: createTurnRunner(deps), built, deps };
}

const quiet: TurnCallbacks = { onDelta: () => undefined };

describe('the turn runner', () => {
  beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => undefined));

  it('clears the history on a change of session, but not at the first session seen, and seeds from the chat', async () => {
    const { run } = runner(() => answer('嗯'));
    await run.runAgentTurn('一', quiet, { sessionId: 's1', history: [{ role: 'user', text: '早先' }, { role: 'assistant', text: '好' }] });
    const history = () => run.current()!.agent.state.messages.map((m) => (typeof m.content === 'string' ? m.content : m.role));
    expect(history()).toEqual(['早先', 'assistant', '一', 'assistant']);
    await run.runAgentTurn('二', quiet, { sessionId: 's1', history: [{ role: 'user', text: '不该再种' }] });
    expect(history()).toHaveLength(6);
    await run.runAgentTurn('三', quiet, { sessionId: 's2', history: [{ role: 'user', text: '别的会话' }] });
    expect(history()).toEqual(['别的会话', '三', 'assistant']);
  });

  it('builds a new assistant after resetAgentEngine that keeps the conversation', async () => {
    const { run, built } = runner(() => answer('嗯'));
    await run.runAgentTurn('一', quiet, { sessionId: 's1' });
    await run.runAgentTurn('二', quiet, { sessionId: 's1' });
    expect(built).toHaveLength(1);
    run.resetAgentEngine();
    await run.runAgentTurn('三', quiet, { sessionId: 's1' });
    expect(built).toHaveLength(2);
    expect(run.current()!.agent.state.messages.filter((m) => m.role === 'user')).toHaveLength(3);
  });

  it('ends a turn stopped while a tool waits at once, the call read as interrupted', async () => {
    const { run } = runner((n) =>
      n === 0 ? [{ type: 'done', reason: 'toolUse', message: message([{ type: 'toolCall', id: 'c1', name: 'ask', arguments: {} }], 'toolUse') }] : answer('不该到这'),
    );
    const seen: unknown[][] = [];
    const started = new Promise<void>((resolve) => {
      const turn = run.runAgentTurn(
        '问我',
        {
          onDelta: () => undefined,
          onToolStart: () => resolve(),
          onToolInterrupted: (...a) => seen.push(['interrupted', ...a]),
          onToolEnd: (...a) => seen.push(['end', ...a]),
        },
        { sessionId: 's1' },
      );
      void turn.finally(() => seen.push(['turn over']));
    });
    await started;
    run.abortAgentTurn();
    await vi.waitFor(() => expect(seen).toContainEqual(['turn over']));
    expect(seen).toEqual([['interrupted', 'c1', 'ask'], ['turn over']]);
  });

  it('closes every call still open with the fixed text', () => {
    const open = new Map([['c1', 'item'], ['c2', 'memory']]);
    const ends: unknown[][] = [];
    failOpenTools(open, { onToolEnd: (...a) => ends.push(a) });
    expect(ends).toEqual([
      ['c1', 'item', undefined, true, OPEN_CALL_TEXT],
      ['c2', 'memory', undefined, true, OPEN_CALL_TEXT],
    ]);
    expect(open.size).toBe(0);
  });

  it('raises the loop\'s error as the turn\'s, with its whole text as the code, and forgets a dead engine', async () => {
    const { run, deps } = runner(() => [
      { type: 'error', reason: 'error', error: { ...message([], 'error'), errorMessage: 'GATEWAY_UNAVAILABLE: connect ECONNREFUSED' } },
    ]);
    await expect(run.runAgentTurn('在吗', quiet, { sessionId: 's1' })).rejects.toMatchObject({
      message: 'GATEWAY_UNAVAILABLE: connect ECONNREFUSED',
      code: 'GATEWAY_UNAVAILABLE: connect ECONNREFUSED',
    });
    expect(deps.forgetAddress).toHaveBeenCalledTimes(1);
  });

  it('asks for the engine only when the turn needs it, else keeps the last address', async () => {
    const ensureStarted = vi.fn(async () => 'http://127.0.0.1:18081');
    const { run } = runner(() => answer('嗯'), { ensureStarted, lastAddress: () => 'http://127.0.0.1:18081' });
    await run.runAgentTurn('一', quiet, { sessionId: 's1' });
    expect(ensureStarted).toHaveBeenCalledTimes(1);
    expect(run.wantsLocalEngine(false)).toBe(true);
  });
});

describe('the local engine client', () => {
  it('starts the engine once for two turns that need it at the same time', async () => {
    const { ensureLocalAiStarted, resetLocalAiForTests, forgetLocalAiAddress } = await import('./localAi');
    const { platform } = await import('../../platform');
    resetLocalAiForTests();
    const [a, b] = await Promise.all([ensureLocalAiStarted(), ensureLocalAiStarted()]);
    expect(a).toBe('http://127.0.0.1:18081');
    expect(b).toBe(a);
    expect(platform.localAi.start).toHaveBeenCalledTimes(1);
    expect(await ensureLocalAiStarted()).toBe(a);
    expect(platform.localAi.start).toHaveBeenCalledTimes(1);
    forgetLocalAiAddress();
    await ensureLocalAiStarted();
    expect(platform.localAi.start).toHaveBeenCalledTimes(2);
  });
});
