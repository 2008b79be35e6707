// @vitest-environment node
import { Type } from '@sinclair/typebox';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Agent, fieldPath, TURN_CALLS_CODE, TURN_MAX_CALLS, validateToolArgs, type AgentEvent } from './agentLoop';
import type { AgentTool, ToolResult } from '../contract/contract';
import { calls, callChunk, DONE, finish, says, startFakeEngine, type FakeEngine } from './fakeEngine.testing';
import { toChatMessages } from './history';
import { localChannel, toToolSpec, type LoopMessage } from './localChannel';
import { SLOT_SCHEMA } from '../contract/schemas';

let engine: FakeEngine;
beforeAll(async () => {
  engine = await startFakeEngine();
});
afterAll(() => engine.close());
beforeEach(() => {
  engine.requests.length = 0;
});

const ok = (text: string): ToolResult => ({ content: [{ type: 'text', text }], details: {} });

function tool(name: string, run: (args: Record<string, unknown>) => Promise<ToolResult> | ToolResult, mode?: 'sequential'): AgentTool {
  return {
    name,
    label: name,
    description: `${name} tool`,
    parameters: Type.Object({ n: Type.Number(), note: Type.Optional(Type.String()) }),
    ...(mode ? { executionMode: mode } : {}),
    execute: async (_id, args) => run(args),
  };
}

function agentWith(tools: AgentTool[]): { agent: Agent; events: AgentEvent[] } {
  const channel = localChannel({ baseUrl: engine.url, net: { fetch } });
  const agent = new Agent({
    tools,
    stream: (history, signal) => channel.stream({ messages: toChatMessages(history), tools: tools.map(toToolSpec) }, { signal }),
  });
  const events: AgentEvent[] = [];
  agent.subscribe((e) => events.push(e));
  return { agent, events };
}

const toolResults = (messages: readonly LoopMessage[]) =>
  messages.filter((m): m is Extract<LoopMessage, { role: 'toolResult' }> => m.role === 'toolResult');

describe('argument validation', () => {
  it.each([
    ['/options/0/label', 'options.0.label'],
    ['/time', 'time'],
    ['', 'root'],
  ])('names the field %s as %s', (pointer, path) => expect(fieldPath(pointer)).toBe(path));

  it('drops null optionals and converts numeric text, then accepts', () => {
    const t = tool('t', () => ok(''));
    expect(validateToolArgs(t, { n: '3', note: null })).toEqual({ ok: true, args: { n: 3 } });
  });

  it('refuses a missing required field and an extra field where the schema forbids one, with the arguments', () => {
    const missing = validateToolArgs(tool('t', () => ok('')), { note: null });
    expect(missing.ok).toBe(false);
    if (!missing.ok) expect(missing.text).toMatch(/^Validation failed for tool "t":\n - n: .+\n\nReceived arguments:\n\{\n {2}"note": null\n\}$/s);

    const extra = validateToolArgs({ name: 'slot', parameters: SLOT_SCHEMA }, { action: 'query', day: '2026-03-06', colour: 'red' });
    expect(extra.ok).toBe(false);
    if (!extra.ok) expect(extra.text).toContain('Validation failed for tool "slot":');
  });
});

describe('the loop', () => {
  it('runs the calls of a reply, sends their results back and ends on the answer', async () => {
    engine.script(calls('t', { n: '2' }, 'c1'), says('好了'));
    const seen: unknown[] = [];
    const { agent, events } = agentWith([tool('t', (args) => (seen.push(args), ok('done')))]);
    await agent.prompt('做一下');
    expect(seen).toEqual([{ n: 2 }]);
    expect(engine.requests[1].messages).toEqual([
      { role: 'user', content: '做一下' },
      { role: 'assistant', content: null, tool_calls: [{ id: 'c1', type: 'function', function: { name: 't', arguments: '{"n":"2"}' } }] },
      { role: 'tool', tool_call_id: 'c1', content: 'done' },
    ]);
    expect(events.filter((e) => e.type.startsWith('tool_execution')).map((e) => e.type)).toEqual(['tool_execution_start', 'tool_execution_end']);
  });

  it('answers an unknown tool and a refused argument with error results the model sees', async () => {
    engine.script(
      { chunks: [callChunk(0, { id: 'a', name: 'nope', args: '{}' }), callChunk(1, { id: 'b', name: 't', args: '{"n":"x"}' }), finish('tool_calls'), DONE] },
      says('抱歉'),
    );
    const { agent } = agentWith([tool('t', () => ok('never'))]);
    await agent.prompt('试试');
    const results = toolResults(agent.state.messages);
    expect(results.map((r) => [r.isError, r.content[0].text.split('\n')[0]])).toEqual([
      [true, 'Tool nope not found'],
      [true, 'Validation failed for tool "t":'],
    ]);
  });

  it('runs calls one after another when any is sequential, else at the same time', async () => {
    for (const mode of [undefined, 'sequential'] as const) {
      const order: string[] = [];
      const slow = (name: string) =>
        tool(
          name,
          async () => {
            order.push(`${name}>`);
            await new Promise((r) => setTimeout(r, 30));
            order.push(`<${name}`);
            return ok(name);
          },
          name === 'b' ? mode : undefined,
        );
      engine.script(
        { chunks: [callChunk(0, { id: '1', name: 'a', args: '{"n":1}' }), callChunk(1, { id: '2', name: 'b', args: '{"n":2}' }), finish('tool_calls'), DONE] },
        says('好'),
      );
      const { agent } = agentWith([slow('a'), slow('b')]);
      await agent.prompt('两件事');
      expect(order).toEqual(mode ? ['a>', '<a', 'b>', '<b'] : ['a>', 'b>', '<a', '<b']);
      expect(toolResults(agent.state.messages).map((r) => r.toolCallId)).toEqual(['1', '2']);
    }
  });

  it('does not run the calls of a reply cut at the output limit', async () => {
    engine.script({ chunks: [callChunk(0, { id: 'c', name: 't', args: '{"n":1}' }), finish('length'), DONE] }, says('再说一次'));
    let ran = 0;
    const { agent } = agentWith([tool('t', () => (ran++, ok('')))]);
    await agent.prompt('长的');
    expect(ran).toBe(0);
    expect(toolResults(agent.state.messages)[0].isError).toBe(true);
  });

  it(`ends a turn at ${TURN_MAX_CALLS} model calls with our own limit's code`, async () => {
    for (let i = 0; i < TURN_MAX_CALLS + 2; i++) engine.script(calls('t', { n: i }, `c${i}`));
    const { agent } = agentWith([tool('t', () => ok('again'))]);
    await agent.prompt('一直调');
    expect(engine.requests).toHaveLength(TURN_MAX_CALLS);
    const newest = agent.state.messages[agent.state.messages.length - 1];
    expect(newest.role === 'assistant' && newest.errorMessage).toBe(TURN_CALLS_CODE);
  });

  it('stops after the running batch when aborted during a tool', async () => {
    engine.script(calls('t', { n: 1 }), says('不该再问'));
    const { agent } = agentWith([
      tool('t', async () => {
        agent.abort();
        return ok('done');
      }),
    ]);
    await agent.prompt('停');
    expect(engine.requests).toHaveLength(1);
    expect(agent.state.messages.map((m) => m.role)).toEqual(['user', 'assistant', 'toolResult']);
  });
});
