// The assistant's side of the model: the loop's history shapes, the local channel that speaks the
// OpenAI-compatible streaming chat protocol of the local engine, the stream adapter that turns its
// event stream into assistant-message events, the conversion of the history into chat messages with
// its size limits, the compaction that replaces old history by a summary, and one-shot completions.
import type { AgentTool, TextPart } from '../contract/contract';

// ---------------------------------------------------------------------------------------------
// History shapes

export interface ToolCallPart {
  type: 'toolCall';
  id: string;
  name: string;
  arguments: Record<string, unknown>;
}

export interface Usage {
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
  totalTokens: number;
  cost: number;
}

export type StopReason = 'stop' | 'length' | 'toolUse' | 'error' | 'aborted';

export interface UserMessage {
  role: 'user';
  content: string | TextPart[];
  id?: string;
  timestamp?: number;
  private?: true;
}

export interface AssistantMessage {
  role: 'assistant';
  content: (TextPart | ToolCallPart)[];
  api?: string;
  provider?: string;
  model?: string;
  usage: Usage;
  stopReason: StopReason | 'pending';
  errorMessage?: string;
  id?: string;
  timestamp?: number;
  private?: true;
}

export interface ToolResultMessage {
  role: 'toolResult';
  toolCallId: string;
  toolName: string;
  content: TextPart[];
  details: unknown;
  isError: boolean;
  timestamp?: number;
  private?: true;
}

export type LoopMessage = UserMessage | AssistantMessage | ToolResultMessage;

export type AssistantMessageEvent =
  | { type: 'start'; partial: AssistantMessage }
  | { type: 'text_start'; contentIndex: number; partial: AssistantMessage }
  | { type: 'text_delta'; contentIndex: number; delta: string; partial: AssistantMessage }
  | { type: 'text_end'; contentIndex: number; content: string; partial: AssistantMessage }
  | { type: 'toolcall_start'; contentIndex: number; partial: AssistantMessage }
  | { type: 'toolcall_delta'; contentIndex: number; delta: string; partial: AssistantMessage }
  | { type: 'toolcall_end'; contentIndex: number; toolCall: ToolCallPart; partial: AssistantMessage }
  | { type: 'done'; reason: StopReason; message: AssistantMessage }
  | { type: 'error'; reason: 'error' | 'aborted'; error: AssistantMessage };

export type AssistantStream = AsyncIterable<AssistantMessageEvent>;

// ---------------------------------------------------------------------------------------------
// Chat messages and channels

export interface ToolSpec {
  type: 'function';
  function: { name: string; description: string; parameters: unknown };
}

export interface ChatToolCall {
  id: string;
  type: 'function';
  function: { name: string; arguments: string };
}

export type ChatMessageOut =
  | { role: 'system'; content: string }
  | { role: 'user'; content: string }
  | { role: 'assistant'; content: string | null; tool_calls?: ChatToolCall[] }
  | { role: 'tool'; tool_call_id: string; content: string };

export interface ChannelRequest {
  messages: ChatMessageOut[];
  tools?: ToolSpec[];
  context?: unknown;
}

export interface ChannelOptions {
  task?: string;
  turnId?: string;
  signal?: AbortSignal;
  alias?: string;
}

export interface ModelChannel {
  kind: 'local' | 'cloud';
  stream(request: ChannelRequest, options: ChannelOptions): AssistantStream;
}

export interface LocalChatRequest {
  model: 'local';
  messages: ChatMessageOut[];
  tools?: ToolSpec[];
  stream: true;
  stream_options: { include_usage: true };
}

/** The engine's context size in tokens: the host starts the engine with it, compaction plans for it. */
export const CONTEXT_WINDOW = 16384;
export const HISTORY_MAX_CALLS = 32;
export const HISTORY_MAX_CHARS = 8000;
export const HISTORY_MAX_MESSAGES = 120;
export const SUMMARY_INPUT_CHARS = 6000;
export const COMPACT_MIN_MESSAGES = 6;
export const COMPACT_WALL_BYTES = 80000;
export const SUMMARY_INSTRUCTION =
  '把下面这段用户与生活管家的对话压缩成简明摘要,只输出摘要本身。保留:用户的偏好与习惯、正在关心/烦恼的事、已确认的安排与承诺、未完成的话题。丢弃:寒暄、重复、已完成且无后续的琐事。用中文,不超过 300 字,不要加标题。';

/** Tokens kept free for the answer: a quarter of the window, at most 16384. */
export function reserveTokens(window: number): number {
  return Math.min(16384, Math.floor(window / 4));
}

export function emptyUsage(): Usage {
  return { input: 0, output: 0, cacheRead: 0, cacheWrite: 0, totalTokens: 0, cost: 0 };
}

export function toToolSpec(tool: Pick<AgentTool, 'name' | 'description' | 'parameters'>): ToolSpec {
  return { type: 'function', function: { name: tool.name, description: tool.description, parameters: tool.parameters } };
}

// ---------------------------------------------------------------------------------------------
// Stream adapter

function newPartial(model: string): AssistantMessage {
  return {
    role: 'assistant',
    content: [],
    api: 'openai-completions',
    provider: 'openai',
    model,
    usage: emptyUsage(),
    stopReason: 'pending',
    timestamp: Date.now(),
  };
}

function errorMessageOf(status: number, body: string): string {
  let message = `HTTP_${status}`;
  try {
    const json = JSON.parse(body) as { code?: unknown; reason?: unknown; message?: unknown };
    if (json && typeof json === 'object' && json.code !== undefined && json.code !== null && json.code !== '') {
      message = String(json.code);
      if (json.reason !== undefined && json.reason !== null && json.reason !== '') message += `/${String(json.reason)}`;
      if (json.message !== undefined && json.message !== null && json.message !== '') message += `: ${String(json.message)}`;
    }
  } catch {
    // Not JSON: the status alone says it.
  }
  return message;
}

/** The code of a reply the engine could not give: not reachable, or gone in the middle. */
export const ENGINE_GONE = 'GATEWAY_UNAVAILABLE';
/** The code of a reply that stalled past the limit. */
export const ENGINE_STALLED = 'GATEWAY_TIMEOUT';
/** The code of a reply whose first piece did not come within its own, longer limit. */
export const ENGINE_SLOW_START = 'GATEWAY_TIMEOUT/first_byte';
const CUT_OFF_TEXT = '回话中途断了';

const isAbort = (error: unknown) => error instanceof Error && error.name === 'AbortError';

function abortPromise(signal: AbortSignal | undefined): Promise<never> | null {
  if (!signal) return null;
  return new Promise((_, reject) => {
    const fail = () => reject(Object.assign(new Error('已停止'), { name: 'AbortError' }));
    if (signal.aborted) fail();
    else signal.addEventListener('abort', fail, { once: true });
  });
}

/** Turns the engine's event stream into assistant-message events; never throws. */
export async function* adaptStream(
  response: Response,
  model: string,
  signal?: AbortSignal,
): AsyncGenerator<AssistantMessageEvent> {
  const partial = newPartial(model);
  let started = false;
  const fail = (reason: 'error' | 'aborted', message: string): AssistantMessageEvent => {
    partial.stopReason = reason;
    partial.errorMessage = message;
    return { type: 'error', reason, error: partial };
  };

  if (!response.ok || !response.body) {
    let body = '';
    try {
      body = await response.text();
    } catch {
      // An unreadable body leaves the status.
    }
    yield fail('error', errorMessageOf(response.status, body));
    return;
  }

  started = true;
  yield { type: 'start', partial };

  let finishReason: string | undefined;
  let sawDone = false;
  let textIndex = -1;
  const calls = new Map<number, { contentIndex: number; args: string }>();
  const events: AssistantMessageEvent[] = [];

  const closeText = () => {
    if (textIndex < 0) return;
    const part = partial.content[textIndex] as TextPart;
    events.push({ type: 'text_end', contentIndex: textIndex, content: part.text, partial });
    textIndex = -1;
  };

  const handle = (payload: Record<string, unknown>): string | null => {
    if (payload.error !== undefined && payload.error !== null) {
      const e = payload.error as { message?: unknown };
      return typeof e === 'object' && typeof e.message === 'string' ? e.message : typeof payload.error === 'string' ? payload.error : JSON.stringify(payload.error);
    }
    const usage = payload.usage as Record<string, unknown> | undefined | null;
    if (usage && typeof usage === 'object') {
      const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
      partial.usage.input = num(usage.prompt_tokens, partial.usage.input);
      partial.usage.output = num(usage.completion_tokens, partial.usage.output);
      partial.usage.cacheRead = num(usage.prompt_cache_hit_tokens, partial.usage.cacheRead);
      partial.usage.totalTokens = num(usage.total_tokens, partial.usage.input + partial.usage.output);
    }
    const choices = payload.choices as Record<string, unknown>[] | undefined;
    const choice = Array.isArray(choices) ? choices[0] : undefined;
    if (!choice || typeof choice !== 'object') return null;
    if (typeof choice.finish_reason === 'string') finishReason = choice.finish_reason;
    const delta = (choice.delta ?? {}) as { content?: unknown; tool_calls?: unknown };
    if (typeof delta.content === 'string' && delta.content !== '') {
      if (textIndex < 0) {
        partial.content.push({ type: 'text', text: '' });
        textIndex = partial.content.length - 1;
        events.push({ type: 'text_start', contentIndex: textIndex, partial });
      }
      (partial.content[textIndex] as TextPart).text += delta.content;
      events.push({ type: 'text_delta', contentIndex: textIndex, delta: delta.content, partial });
    }
    if (Array.isArray(delta.tool_calls)) {
      for (const entry of delta.tool_calls as Record<string, unknown>[]) {
        if (!entry || typeof entry !== 'object') continue;
        const index = typeof entry.index === 'number' ? entry.index : 0;
        let call = calls.get(index);
        if (!call) {
          closeText();
          partial.content.push({ type: 'toolCall', id: typeof entry.id === 'string' && entry.id ? entry.id : `call_${index}`, name: '', arguments: {} });
          call = { contentIndex: partial.content.length - 1, args: '' };
          calls.set(index, call);
          events.push({ type: 'toolcall_start', contentIndex: call.contentIndex, partial });
        }
        const part = partial.content[call.contentIndex] as ToolCallPart;
        if (typeof entry.id === 'string' && entry.id) part.id = entry.id;
        const fn = (entry.function ?? {}) as { name?: unknown; arguments?: unknown };
        if (typeof fn.name === 'string') part.name += fn.name;
        if (typeof fn.arguments === 'string' && fn.arguments !== '') {
          call.args += fn.arguments;
          events.push({ type: 'toolcall_delta', contentIndex: call.contentIndex, delta: fn.arguments, partial });
        }
      }
    }
    return null;
  };

  const reader = response.body.getReader();
  const decoder = new TextDecoder('utf-8');
  const aborted = abortPromise(signal);
  let buffer = '';
  try {
    for (;;) {
      const read = reader.read();
      const { done, value } = await (aborted ? Promise.race([read, aborted]) : read);
      buffer += done ? decoder.decode() : decoder.decode(value, { stream: true });
      const lines = buffer.split('\n');
      buffer = done ? '' : (lines.pop() ?? '');
      for (const raw of lines) {
        const line = raw.trim();
        if (!line.startsWith('data:')) continue;
        const data = line.slice(5).trim();
        if (data === '[DONE]') {
          sawDone = true;
          continue;
        }
        let payload: unknown;
        try {
          payload = JSON.parse(data);
        } catch {
          continue;
        }
        if (!payload || typeof payload !== 'object') continue;
        const error = handle(payload as Record<string, unknown>);
        yield* events.splice(0);
        if (error !== null) {
          void reader.cancel().catch(() => undefined);
          yield fail('error', error);
          return;
        }
      }
      if (done) break;
    }
  } catch (error) {
    void reader.cancel().catch(() => undefined);
    if (!started) yield { type: 'start', partial };
    const stopped = signal?.aborted || isAbort(error);
    const message = error instanceof Error && error.message ? error.message : '流中断';
    // A connection that fails while the reply streams is the engine gone away.
    yield fail(stopped ? 'aborted' : 'error', stopped ? message : `${ENGINE_GONE}: ${message}`);
    return;
  }

  // The engine ends every reply with a finish reason and "[DONE]"; a body that just stops is an
  // engine that went away in the middle of its answer.
  if (finishReason === undefined && !sawDone) {
    closeText();
    yield* events.splice(0);
    yield fail('error', `${ENGINE_GONE}: ${CUT_OFF_TEXT}`);
    return;
  }

  closeText();
  for (const call of calls.values()) {
    const part = partial.content[call.contentIndex] as ToolCallPart;
    let args: unknown = {};
    try {
      args = call.args.trim() ? JSON.parse(call.args) : {};
    } catch {
      args = {};
    }
    part.arguments = args && typeof args === 'object' && !Array.isArray(args) ? (args as Record<string, unknown>) : {};
    events.push({ type: 'toolcall_end', contentIndex: call.contentIndex, toolCall: part, partial });
  }
  yield* events.splice(0);
  // A reply cut at the output limit reads "length" even when it holds calls: their arguments may be
  // incomplete, and the loop answers them without running them.
  partial.stopReason = finishReason === 'length' ? 'length' : calls.size > 0 || finishReason === 'tool_calls' ? 'toolUse' : 'stop';
  yield { type: 'done', reason: partial.stopReason, message: partial };
}

/** An error stream made here, as if the channel had answered the status with the JSON body. */
export function errorStream(status: number, body: unknown, model: string): AssistantStream {
  return adaptStream(new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } }), model);
}

// ---------------------------------------------------------------------------------------------
// The local channel

/** How long the engine may stay silent in the middle of a reply before the turn gives up on it. */
export const STALL_LIMIT_MS = 60_000;
/**
 * How long the engine may take to the first piece of a reply: a model on a CPU reads the whole prompt
 * (the tools' schemas and the history) before it says anything, which can take minutes.
 */
export const FIRST_BYTE_LIMIT_MS = 300_000;
let stallLimitMs = STALL_LIMIT_MS;
let firstByteLimitMs = FIRST_BYTE_LIMIT_MS;

/** Sets the stall limit of the streams opened from now on (a test's own); null restores the minute. */
export function setStallLimitMs(ms: number | null): void {
  stallLimitMs = ms ?? STALL_LIMIT_MS;
}

/** Sets the first-piece limit of the streams opened from now on (a test's own); null restores five minutes. */
export function setFirstByteLimitMs(ms: number | null): void {
  firstByteLimitMs = ms ?? FIRST_BYTE_LIMIT_MS;
}

export interface LocalChannelOptions {
  baseUrl: string;
  net: { fetch: typeof fetch };
  /** Starts the engine again when it went away; its address, or null when it cannot be started. */
  revive?: () => Promise<string | null>;
}

export function localChannel({ baseUrl, net, revive }: LocalChannelOptions): ModelChannel {
  return {
    kind: 'local',
    stream(request, options) {
      const body: LocalChatRequest = {
        model: 'local',
        messages: request.messages,
        stream: true,
        stream_options: { include_usage: true },
      };
      if (request.tools && request.tools.length > 0) body.tools = request.tools;
      // The request ends at the caller's stop, or when the engine keeps silent: past the first-piece
      // limit before it has said anything, past the stall limit once it has. The answer so far is
      // kept and the reply ends as timed out.
      const limit = stallLimitMs;
      const firstLimit = firstByteLimitMs;
      const ours = new AbortController();
      let heard = false;
      let stalled: string | null = null;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const arm = () => {
        clearTimeout(timer);
        timer = setTimeout(
          () => {
            stalled = heard ? ENGINE_STALLED : ENGINE_SLOW_START;
            ours.abort();
          },
          heard ? limit : firstLimit,
        );
      };
      const stop = () => ours.abort();
      const signal = ours.signal;
      return (async function* (): AssistantStream {
        if (options.signal?.aborted) ours.abort();
        else options.signal?.addEventListener('abort', stop, { once: true });
        arm();
        try {
          const post = (base: string) =>
            net.fetch(`${base.replace(/\/+$/, '')}/v1/chat/completions`, {
              method: 'POST',
              headers: { 'content-type': 'application/json' },
              body: JSON.stringify(body),
              signal,
            });
          let response: Response;
          try {
            response = await post(baseUrl).catch(async (error: unknown) => {
              // Not a byte came back: the engine went away since it last answered (it ended, or was
              // ended). Started again, it gets the same request, once.
              if (!revive || signal.aborted || isAbort(error)) throw error;
              const stopped = abortPromise(signal);
              // A stop after the start is met by the request's own signal.
              stopped?.catch(() => undefined);
              const address = await (stopped ? Promise.race([revive(), stopped]) : revive());
              if (!address) throw error;
              return post(address);
            });
          } catch (error) {
            if (signal.aborted || isAbort(error)) {
              const partial = newPartial('local');
              yield { type: 'start', partial };
              yield stalled
                ? { type: 'error', reason: 'error', error: { ...partial, stopReason: 'error', errorMessage: stalled } }
                : { type: 'error', reason: 'aborted', error: { ...partial, stopReason: 'aborted', errorMessage: '已停止' } };
              return;
            }
            const message = error instanceof Error && error.message ? error.message : '网络不可达';
            response = new Response(JSON.stringify({ code: ENGINE_GONE, message }), {
              status: 502,
              headers: { 'content-type': 'application/json' },
            });
          }
          for await (const event of adaptStream(response, 'local', signal)) {
            if (event.type === 'error' && stalled) {
              event.error.stopReason = 'error';
              event.error.errorMessage = stalled;
              yield { type: 'error', reason: 'error', error: event.error };
              return;
            }
            // The headers alone are not the engine speaking: a model sends them before it reads.
            if (event.type !== 'start') {
              heard = true;
              arm();
            }
            yield event;
          }
        } finally {
          clearTimeout(timer);
          options.signal?.removeEventListener('abort', stop);
        }
      })();
    },
  };
}
