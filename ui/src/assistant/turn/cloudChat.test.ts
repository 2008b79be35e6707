import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { startFakeCloudService, type FakeCloudService } from '../../testing/fakeCloudService';
import type { ChatSession } from '../records/chatRecords';
import { buildCloudContext, createCloudChat, parseChatStream } from './cloudChat';
import { CLOUD_EXPIRED_TEXT, CLOUD_FALLBACK_TOAST, cloudMessages, runCloudPath, type CloudPathDeps } from './cloudPath';
import type { TurnStore } from './turnStore';

function streamOf(chunks: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(c) {
      chunks.forEach((x) => c.enqueue(x));
      c.close();
    },
  });
}

async function all(gen: AsyncGenerator<string>) {
  const out: string[] = [];
  for await (const p of gen) out.push(p);
  return out;
}

const line = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n`;

describe('the stream parser', () => {
  it('reads data lines split anywhere, also inside a UTF-8 character, and skips the rest', async () => {
    const text = line('你好') + '\n' + 'data:not json\n' + ': comment\n' + line('') + line('世界🌏') + 'data: [DONE]\n' + line('不读最后一行').trimEnd();
    const bytes = new TextEncoder().encode(text);
    // Every split point, each of them cutting the stream in two.
    for (const cut of [1, 7, 8, 9, 25, bytes.length - 3]) {
      expect(await all(parseChatStream(streamOf([bytes.slice(0, cut), bytes.slice(cut)])))).toEqual(['你好', '世界🌏']);
    }
    // One byte at a time.
    expect(await all(parseChatStream(streamOf([...bytes].map((b) => new Uint8Array([b])))))).toEqual(['你好', '世界🌏']);
  });
});

describe('the cloud context', () => {
  it('holds today’s events and open to-dos cut to 760 characters, the nickname and at most 8 facts', () => {
    const ctx = buildCloudContext({
      now: new Date('2027-01-15T09:00:00+08:00'),
      events: [
        { title: '周会', startAt: '2027-01-15T10:00:00+08:00', location: '三楼' },
        { title: '明天的', startAt: '2027-01-16T10:00:00+08:00' },
      ],
      todos: [{ title: '交报告', done: false }, { title: '做完了', done: true }, ...Array.from({ length: 100 }, (_, i) => ({ title: '长长的待办' + i, done: false }))],
      nickname: '  小周 ',
      facts: Array.from({ length: 12 }, (_, i) => ({ text: String(i).repeat(300) })),
    })!;
    expect(ctx.scheduleBrief!.startsWith('10:00 周会(三楼);待办:交报告;待办:长长的待办0')).toBe(true);
    expect(ctx.scheduleBrief).toHaveLength(760);
    expect(ctx.nickname).toBe('小周');
    expect(ctx.memoryFacts).toHaveLength(8);
    expect(ctx.memoryFacts![0]).toHaveLength(200);
    expect(buildCloudContext({ now: new Date(), events: [], todos: [], nickname: ' ', facts: [] })).toBeUndefined();
  });

  it('leaves private lines and the empty placeholder out, and folds old lines into a digest', () => {
    const msgs = Array.from({ length: 30 }, (_, i) => ({ id: String(i), role: i % 2 ? 'assistant' : 'user', text: 't' + i })) as ChatSession['messages'];
    msgs.push({ id: 'p', role: 'user', text: '秘密', private: true }, { id: 'r', role: 'assistant', text: '' });
    const out = cloudMessages(msgs);
    expect(out[0].content).toContain('更早的 6 条已折叠');
    expect(out).toHaveLength(25);
    expect(out.some((m) => m.content === '秘密')).toBe(false);
  });
});

describe('the gateway client and the cloud path', () => {
  let cloud: FakeCloudService;
  beforeEach(async () => {
    cloud = await startFakeCloudService();
  });
  afterEach(() => cloud.close());

  function chatStore(): TurnStore & { sessions: ChatSession[]; saved: number; sending: boolean } {
    const s = {
      sessions: [{ id: 's1', title: 't', messages: [{ id: 'u', role: 'user', text: '在吗' }, { id: 'r', role: 'assistant', text: '', streaming: true }] }] as ChatSession[],
      saved: 0,
      sending: true,
      get: () => ({ sessions: s.sessions, sending: s.sending, activeId: 's1', hydrated: true }) as never,
      set: (p: { sessions?: ChatSession[]; sending?: boolean }) => {
        if (p.sessions) s.sessions = p.sessions;
        if (p.sending !== undefined) s.sending = p.sending;
      },
      save: () => void (s.saved += 1),
      newId: () => 'x',
    };
    return s;
  }

  function deps(token: () => string | null, refresh = async () => false) {
    const toasts: string[] = [];
    const calls: string[] = [];
    const d: CloudPathDeps = {
      chat: createCloudChat({ baseUrl: cloud.url, getToken: token, refresh }),
      context: () => ({ nickname: '小周' }),
      logout: () => void calls.push('logout'),
      syncMe: () => void calls.push('syncMe'),
      toast: (t) => void toasts.push(t),
    };
    return { d, toasts, calls };
  }

  const reply = (s: { sessions: ChatSession[] }) => s.sessions[0].messages[1];

  it('streams the reply into the placeholder and sends the context', async () => {
    const { accessToken } = cloud.tokensFor('me@example.com');
    const s = chatStore();
    const { d, calls } = deps(() => accessToken);
    expect(await runCloudPath({ store: s, sessionId: 's1', replyId: 'r', signal: new AbortController().signal }, d)).toBe(true);
    expect(reply(s)).toMatchObject({ text: '你好,这是云端的回答。', streaming: false });
    expect(s.sending).toBe(false);
    expect(calls).toEqual(['syncMe']);
    const req = cloud.requests.at(-1)!;
    expect(req.body).toEqual({ model: 'nolt-chat', messages: [{ role: 'user', content: '在吗' }], context: { nickname: '小周' } });
    expect(req.headers['x-nolt-task']).toBe('T1_COMPANION');
  });

  it('refreshes once on 401 and sends again', async () => {
    const tokens = cloud.tokensFor('me@example.com');
    cloud.expireAccess(tokens.accessToken);
    let token = tokens.accessToken;
    const fresh = cloud.tokensFor('me@example.com').accessToken;
    const s = chatStore();
    const { d } = deps(() => token, async () => ((token = fresh), true));
    expect(await runCloudPath({ store: s, sessionId: 's1', replyId: 'r', signal: new AbortController().signal }, d)).toBe(true);
    expect(reply(s).text).toBe('你好,这是云端的回答。');
    expect(cloud.requests.filter((r) => r.path === '/v1/ai/chat')).toHaveLength(2);
  });

  it('an expired login ends the turn with its text, a toast and a logout', async () => {
    const s = chatStore();
    const { d, toasts, calls } = deps(() => 'stale');
    expect(await runCloudPath({ store: s, sessionId: 's1', replyId: 'r', signal: new AbortController().signal }, d)).toBe(true);
    expect(reply(s)).toMatchObject({ text: CLOUD_EXPIRED_TEXT, streaming: false });
    expect(toasts).toEqual(['登录已过期,请重新登录']);
    expect(calls).toEqual(['logout']);
  });

  it('a server error shows the toast and hands the turn to the local path', async () => {
    const { accessToken } = cloud.tokensFor('me@example.com');
    cloud.faults.chatFail = 1;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const s = chatStore();
    const { d, toasts } = deps(() => accessToken);
    expect(await runCloudPath({ store: s, sessionId: 's1', replyId: 'r', signal: new AbortController().signal }, d)).toBe(false);
    expect(toasts).toEqual([CLOUD_FALLBACK_TOAST]);
    expect(reply(s).streaming).toBe(true);
    expect(JSON.stringify(warn.mock.calls)).not.toContain(accessToken);
    warn.mockRestore();
  });
});
