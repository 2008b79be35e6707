// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createServer, type AddressInfo } from 'node:net';
import { callChunk, DONE, finish, says, sse, startFakeEngine, textChunk, type FakeEngine, type Reply } from './fakeEngine.testing';
import {
  ENGINE_SLOW_START,
  FIRST_BYTE_LIMIT_MS,
  localChannel,
  setFirstByteLimitMs,
  setStallLimitMs,
  STALL_LIMIT_MS,
  type AssistantMessageEvent,
  type ModelChannel,
} from './localChannel';

let engine: FakeEngine;
let channel: ModelChannel;

beforeAll(async () => {
  engine = await startFakeEngine();
  channel = localChannel({ baseUrl: engine.url, net: { fetch } });
});
afterAll(() => engine.close());
beforeEach(() => {
  engine.requests.length = 0;
});

async function collect(stream: AsyncIterable<AssistantMessageEvent>): Promise<AssistantMessageEvent[]> {
  const events: AssistantMessageEvent[] = [];
  for await (const e of stream) events.push(e);
  return events;
}

const last = (events: AssistantMessageEvent[]) => events[events.length - 1];
const deltas = (events: AssistantMessageEvent[]) =>
  events.filter((e): e is Extract<AssistantMessageEvent, { type: 'text_delta' }> => e.type === 'text_delta').map((e) => e.delta);

describe('the local channel', () => {
  it('posts the local request and puts text cut inside a character and a line back together', async () => {
    const bytes = new TextEncoder().encode(textChunk('早上好,七点起床') + sse({ usage: { prompt_tokens: 812, completion_tokens: 9 } }) + finish('stop') + DONE);
    // Cut inside the UTF-8 of a character and inside the "data:" of a line.
    const cuts = [3, 20, 21, 40, 41, 42, 70];
    const pieces: Uint8Array[] = [];
    let from = 0;
    for (const at of cuts) {
      pieces.push(bytes.slice(from, at));
      from = at;
    }
    pieces.push(bytes.slice(from));
    engine.script({ chunks: pieces, gapMs: 2 });

    const events = await collect(channel.stream({ messages: [{ role: 'user', content: '早' }], tools: [] }, {}));
    expect(deltas(events).join('')).toBe('早上好,七点起床');
    const end = last(events);
    expect(end.type).toBe('done');
    if (end.type !== 'done') return;
    expect(end.message.stopReason).toBe('stop');
    expect(end.message.usage).toMatchObject({ input: 812, output: 9, totalTokens: 821 });
    expect(engine.requests[0]).toEqual({
      model: 'local',
      messages: [{ role: 'user', content: '早' }],
      stream: true,
      stream_options: { include_usage: true },
    });
  });

  it('builds calls interleaved by index from many fragments and parses their arguments once', async () => {
    engine.script({
      chunks: [
        textChunk('我看看'),
        callChunk(0, { id: 'a', name: 'it' }),
        callChunk(1, { id: 'b', name: 'slot' }),
        callChunk(0, { name: 'em', args: '{"act' }),
        callChunk(1, { args: '{"day":' }),
        callChunk(0, { args: 'ion":"query"' }),
        callChunk(1, { args: '"2026-03-06"}' }),
        callChunk(0, { args: '}' }),
        callChunk(2, { name: 'goal', args: '{not json' }),
        finish('tool_calls'),
        DONE,
      ],
    });
    const events = await collect(channel.stream({ messages: [] }, {}));
    const end = last(events);
    if (end.type !== 'done') throw new Error(`ended with ${end.type}`);
    expect(end.message.stopReason).toBe('toolUse');
    expect(end.message.content).toEqual([
      { type: 'text', text: '我看看' },
      { type: 'toolCall', id: 'a', name: 'item', arguments: { action: 'query' } },
      { type: 'toolCall', id: 'b', name: 'slot', arguments: { day: '2026-03-06' } },
      { type: 'toolCall', id: 'call_2', name: 'goal', arguments: {} },
    ]);
    expect(events.map((e) => e.type).filter((t) => t === 'text_end' || t === 'toolcall_start')).toEqual([
      'text_end',
      'toolcall_start',
      'toolcall_start',
      'toolcall_start',
    ]);
  });

  it.each([
    ['an error payload mid-stream', { chunks: [textChunk('好'), sse({ error: { message: 'context full' } }), textChunk('不该出现')] }, 'context full'],
    ['HTTP 500 with a JSON body', { status: 500, body: JSON.stringify({ code: 'X', reason: 'y', message: 'z' }) }, 'X/y: z'],
    ['HTTP 500 with a JSON body without a reason', { status: 500, body: JSON.stringify({ code: 'X', message: 'z' }) }, 'X: z'],
    ['HTTP 500 without JSON', { status: 500, body: 'Internal Server Error' }, 'HTTP_500'],
  ])('ends with an error for %s', async (_name, reply, message) => {
    engine.script(reply);
    const events = await collect(channel.stream({ messages: [] }, {}));
    const end = last(events);
    expect(end.type).toBe('error');
    if (end.type !== 'error') return;
    expect(end.reason).toBe('error');
    expect(end.error.errorMessage).toBe(message);
    expect(deltas(events).join('')).not.toContain('不该出现');
  });

  it('turns a refused connection into GATEWAY_UNAVAILABLE with the failure', async () => {
    const closed = await startFakeEngine();
    const url = closed.url;
    await closed.close();
    const events = await collect(localChannel({ baseUrl: url, net: { fetch } }).stream({ messages: [] }, {}));
    const end = last(events);
    if (end.type !== 'error') throw new Error('no error');
    expect(end.error.errorMessage).toMatch(/^GATEWAY_UNAVAILABLE: .+/);
  });

  describe('an engine that went away since it last answered', () => {
    async function refusedUrl(): Promise<string> {
      const closed = await startFakeEngine();
      await closed.close();
      return closed.url;
    }
    const request = { messages: [{ role: 'user' as const, content: '明天有什么安排' }] };

    it('is started again and gets the same request, once; the reply reads as any other', async () => {
      engine.script(says('明天没有安排。'));
      const revive = vi.fn(async () => engine.url);
      const events = await collect(localChannel({ baseUrl: await refusedUrl(), net: { fetch }, revive }).stream(request, {}));
      expect(revive).toHaveBeenCalledTimes(1);
      expect(deltas(events).join('')).toBe('明天没有安排。');
      expect(last(events).type).toBe('done');
      expect(engine.requests).toHaveLength(1);
      expect(engine.requests[0].messages).toEqual(request.messages);
    });

    it.each([
      ['cannot be started', async () => null],
      ['is refused again after its start', () => refusedUrl()],
    ])('ends as gone when it %s, after one try', async (_name, address) => {
      const revive = vi.fn(address);
      const events = await collect(localChannel({ baseUrl: await refusedUrl(), net: { fetch }, revive }).stream(request, {}));
      expect(revive).toHaveBeenCalledTimes(1);
      const end = last(events);
      expect(end.type === 'error' && end.error.errorMessage).toMatch(/^GATEWAY_UNAVAILABLE: .+/);
    });

    it('is not started again once it answered, even with an error', async () => {
      engine.script({ status: 500, body: JSON.stringify({ code: 'X' }) });
      const revive = vi.fn(async () => engine.url);
      const end = last(await collect(localChannel({ baseUrl: engine.url, net: { fetch }, revive }).stream(request, {})));
      expect(end.type === 'error' && end.error.errorMessage).toBe('X');
      expect(revive).not.toHaveBeenCalled();
    });

    it('a stop while it starts again is a stop, and nothing is sent', async () => {
      const controller = new AbortController();
      const revive = vi.fn(() => {
        controller.abort();
        return new Promise<string>(() => undefined);
      });
      const end = last(await collect(localChannel({ baseUrl: await refusedUrl(), net: { fetch }, revive }).stream(request, { signal: controller.signal })));
      expect(end.type === 'error' && end.reason).toBe('aborted');
      expect(engine.requests).toHaveLength(0);
    });
  });

  // The engine never sends more: only the abort can end this stream. The stop itself is immediate;
  // the bound leaves room for a machine shared by several builds.
  it('ends a stalled stream at the abort, as stopped', async () => {
    engine.script({ stall: true, chunks: [textChunk('我想')] });
    const controller = new AbortController();
    const events: AssistantMessageEvent[] = [];
    let abortedAt = 0;
    for await (const e of channel.stream({ messages: [] }, { signal: controller.signal })) {
      events.push(e);
      if (e.type === 'text_delta') {
        abortedAt = performance.now();
        controller.abort();
      }
    }
    expect(performance.now() - abortedAt).toBeLessThan(1000);
    const end = last(events);
    expect(end.type === 'error' && end.reason).toBe('aborted');
  });

  it('reads "length" as the stop reason of a reply cut at the output limit', async () => {
    engine.script({ chunks: [textChunk('很长'), finish('length'), DONE] });
    const end = last(await collect(channel.stream({ messages: [] }, {})));
    expect(end.type === 'done' && end.message.stopReason).toBe('length');
  });

  it('ends a reply whose body stops before its finish and "[DONE]" as the engine gone, with the text it got to', async () => {
    engine.script({ chunks: [textChunk('我正在帮你查')] });
    const events = await collect(channel.stream({ messages: [] }, {}));
    expect(deltas(events).join('')).toBe('我正在帮你查');
    const end = last(events);
    if (end.type !== 'error') throw new Error(`ended with ${end.type}`);
    expect([end.reason, end.error.errorMessage]).toEqual(['error', 'GATEWAY_UNAVAILABLE: 回话中途断了']);
    expect(end.error.content).toEqual([{ type: 'text', text: '我正在帮你查' }]);
  });
});

/** A server that takes connections and never answers them. */
async function startMuteServer(): Promise<{ url: string; accepted: () => number; close: () => Promise<void> }> {
  const sockets = new Set<import('node:net').Socket>();
  let accepted = 0;
  const server = createServer((socket) => {
    accepted += 1;
    sockets.add(socket);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    accepted: () => accepted,
    close: () =>
      new Promise<void>((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

/** Waits for the socket's bytes without moving the test's clock (the limit's timer is faked). */
async function untilReal(done: () => boolean): Promise<void> {
  for (let i = 0; i < 20000 && !done(); i++) await new Promise((r) => setImmediate(r));
  if (!done()) throw new Error('the engine sent nothing');
}

describe('the stall limit of the local channel', () => {
  afterEach(() => {
    setStallLimitMs(null);
    setFirstByteLimitMs(null);
    vi.useRealTimers();
  });

  // A model on a CPU reads a long prompt before its first piece: the minute of silence starts only once it spoke.
  it('waits five minutes, not the minute, for the first piece, then ends as slow to start', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    engine.script({ stall: true, chunks: [] });
    const events: AssistantMessageEvent[] = [];
    const reading = (async () => {
      for await (const e of channel.stream({ messages: [] }, {})) events.push(e);
    })();
    await untilReal(() => events.some((e) => e.type === 'start'));
    await vi.advanceTimersByTimeAsync(STALL_LIMIT_MS + 1);
    await vi.advanceTimersByTimeAsync(FIRST_BYTE_LIMIT_MS - STALL_LIMIT_MS - 2);
    expect(events.map((e) => e.type)).toEqual(['start']);
    await vi.advanceTimersByTimeAsync(1);
    await reading;
    const end = last(events);
    if (end.type !== 'error') throw new Error(`ended with ${end.type}`);
    expect([end.reason, end.error.errorMessage]).toEqual(['error', ENGINE_SLOW_START]);
  });

  it.each([
    ['before the engine sent its headers', true],
    ['after its headers, before its first piece', false],
  ])('a stop while the model reads is a stop at once, %s', async (_name, silent) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    setFirstByteLimitMs(FIRST_BYTE_LIMIT_MS);
    // An engine that never answers at all: a server that accepts and says nothing.
    const mute = silent ? await startMuteServer() : null;
    if (!mute) engine.script({ stall: true, chunks: [] });
    const controller = new AbortController();
    const events: AssistantMessageEvent[] = [];
    const reading = (async () => {
      for await (const e of (mute ? localChannel({ baseUrl: mute.url, net: { fetch } }) : channel).stream({ messages: [] }, { signal: controller.signal })) events.push(e);
    })();
    if (mute) await untilReal(() => mute.accepted() > 0);
    else await untilReal(() => events.some((e) => e.type === 'start'));
    await vi.advanceTimersByTimeAsync(2 * STALL_LIMIT_MS);
    controller.abort();
    await reading;
    await mute?.close();
    const end = last(events);
    expect(end.type === 'error' && end.reason).toBe('aborted');
    expect(end.type === 'error' && end.error.errorMessage).not.toMatch(/GATEWAY/);
  });

  // The engine's bytes arrive on real sockets; only the limit's own timer runs on the test's clock.
  it('ends a reply the engine stopped sending as timed out after the silent minute, keeping what came', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    engine.script({ stall: true, chunks: [textChunk('我想')] });
    const events: AssistantMessageEvent[] = [];
    const reading = (async () => {
      for await (const e of channel.stream({ messages: [] }, {})) events.push(e);
    })();
    await untilReal(() => deltas(events).length === 1);
    expect(deltas(events)).toEqual(['我想']);
    await vi.advanceTimersByTimeAsync(STALL_LIMIT_MS - 1);
    expect(events.some((e) => e.type === 'error')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await reading;
    const end = last(events);
    if (end.type !== 'error') throw new Error(`ended with ${end.type}`);
    expect([end.reason, end.error.errorMessage]).toEqual(['error', 'GATEWAY_TIMEOUT']);
    expect(end.error.content).toEqual([{ type: 'text', text: '我想' }]);
  });

  it('counts the limit from the last thing the engine said, and a stop is still a stop', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    setStallLimitMs(1000);
    // The fake engine's pause between its two pieces runs on the test's clock too.
    engine.script({ stall: true, chunks: [textChunk('一'), textChunk('二')], gapMs: 800 } as Reply);
    const controller = new AbortController();
    const events: AssistantMessageEvent[] = [];
    const reading = (async () => {
      for await (const e of channel.stream({ messages: [] }, { signal: controller.signal })) events.push(e);
    })();
    await untilReal(() => deltas(events).length === 1);
    await vi.advanceTimersByTimeAsync(800);
    await untilReal(() => deltas(events).length === 2);
    await vi.advanceTimersByTimeAsync(999);
    expect(events.some((e) => e.type === 'error')).toBe(false);
    controller.abort();
    await reading;
    const end = last(events);
    expect(end.type === 'error' && end.reason).toBe('aborted');
    expect(end.type === 'error' && end.error.errorMessage).not.toBe('GATEWAY_TIMEOUT');
  });
});
