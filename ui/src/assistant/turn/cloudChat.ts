// The cloud chat: the gateway client that streams a reply, and the turn path that sends the recent
// conversation with a small context and writes the reply into the placeholder. The gateway's
// address is a build setting; empty (the default) keeps the cloud chat off.
import dayjs from 'dayjs';

import { CloudError } from '../../account/cloudClient';

export const CHAT_GATEWAY_URL: string = (import.meta.env.VITE_NOLT_CHAT_GATEWAY_URL ?? '').trim().replace(/\/+$/, '');
// Anyone holding the build can read this token: it is for test gateways only, never a real secret.
const CHAT_GATEWAY_TOKEN: string = (import.meta.env.VITE_NOLT_CHAT_GATEWAY_TOKEN ?? '').trim();

export const CLOUD_BRIEF_MAX = 760;
export const CLOUD_FACTS_MAX = 8;
export const CLOUD_FACT_CHARS = 200;

export interface CloudChatMessage {
  role: 'user' | 'assistant';
  content: string;
}

export interface CloudChatContext {
  scheduleBrief?: string;
  nickname?: string;
  memoryFacts?: string[];
}

export interface CloudChatDeps {
  baseUrl: string;
  fallbackToken?: string;
  getToken(): string | null;
  refresh(): Promise<boolean>;
  fetch?: typeof fetch;
}

export interface CloudChat {
  enabled: boolean;
  chatStream(
    messages: CloudChatMessage[],
    options: { signal?: AbortSignal; task?: string; context?: CloudChatContext },
  ): AsyncGenerator<string>;
}

/** The contents of a streamed reply: "data:" lines, decoded as UTF-8 across chunk borders. */
export async function* parseChatStream(body: ReadableStream<Uint8Array>): AsyncGenerator<string> {
  const decoder = new TextDecoder('utf-8');
  const reader = body.getReader();
  let buffer = '';
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      buffer += decoder.decode(value, { stream: true });
      let at: number;
      while ((at = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, at).replace(/\r$/, '');
        buffer = buffer.slice(at + 1);
        const m = /^data:\s*(.*)$/.exec(line);
        if (!m || m[1] === '[DONE]') continue;
        try {
          const content = JSON.parse(m[1])?.choices?.[0]?.delta?.content;
          if (typeof content === 'string' && content !== '') yield content;
        } catch {
          // A payload that is not JSON is skipped; the stream goes on.
        }
      }
    }
  } finally {
    reader.releaseLock();
  }
}

async function failureOf(res: Response): Promise<CloudError> {
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = await res.json();
    if (parsed && typeof parsed === 'object') body = parsed as Record<string, unknown>;
  } catch {
    // An unreadable body counts as empty.
  }
  const message = typeof body.message === 'string' && body.message ? body.message : '服务暂不可用';
  const code = res.status === 401 ? 'AUTH_EXPIRED' : typeof body.code === 'string' && body.code ? body.code : 'GATEWAY_UNAVAILABLE';
  return new CloudError(message, { status: res.status, code });
}

export function createCloudChat(deps: CloudChatDeps): CloudChat {
  const send = deps.fetch ?? ((...args: Parameters<typeof fetch>) => globalThis.fetch(...args));
  return {
    enabled: deps.baseUrl !== '',
    async *chatStream(messages, { signal, task, context }) {
      const body = JSON.stringify({ model: 'nolt-chat', messages, ...(context ? { context } : {}) });
      const requestId = crypto.randomUUID();
      const attempt = () =>
        send(deps.baseUrl + '/v1/ai/chat', {
          method: 'POST',
          signal,
          headers: {
            'content-type': 'application/json',
            authorization: 'Bearer ' + (deps.getToken() ?? deps.fallbackToken ?? ''),
            'x-nolt-task': task ?? 'T1_COMPANION',
            'x-request-id': requestId,
          },
          body,
        });
      let res = await attempt();
      if (res.status === 401 && (await deps.refresh())) res = await attempt();
      if (!res.ok || !res.body) throw await failureOf(res);
      yield* parseChatStream(res.body);
    },
  };
}

export interface ContextSources {
  now: Date;
  events: ReadonlyArray<{ title: string; startAt: string; location?: string }>;
  todos: ReadonlyArray<{ title: string; done: boolean }>;
  nickname: string;
  facts: ReadonlyArray<{ text: string }>;
}

/** Today's events and the open to-dos (cut to 760 characters), the nickname and at most 8 facts. */
export function buildCloudContext(src: ContextSources): CloudChatContext | undefined {
  const today = dayjs(src.now).format('YYYY-MM-DD');
  const parts = src.events
    .filter((e) => dayjs(e.startAt).format('YYYY-MM-DD') === today)
    .map((e) => `${dayjs(e.startAt).format('HH:mm')} ${e.title}${e.location ? `(${e.location})` : ''}`);
  for (const t of src.todos) if (!t.done) parts.push('待办:' + t.title);
  const context: CloudChatContext = {};
  const brief = parts.join(';').slice(0, CLOUD_BRIEF_MAX);
  if (brief) context.scheduleBrief = brief;
  const nickname = src.nickname.trim();
  if (nickname) context.nickname = nickname;
  const facts = src.facts.slice(0, CLOUD_FACTS_MAX).map((f) => f.text.slice(0, CLOUD_FACT_CHARS));
  if (facts.length) context.memoryFacts = facts;
  return Object.keys(context).length ? context : undefined;
}
