// What of the conversation reaches the model: the loop's history converted into chat messages within
// their limits, the shortened input of a summary or extraction call, one-shot completions, and the
// compaction that replaces old history by a summary before it outgrows the engine's window.
import type { TextPart } from '../contract/contract';
import {
  COMPACT_MIN_MESSAGES,
  COMPACT_WALL_BYTES,
  HISTORY_MAX_CALLS,
  HISTORY_MAX_CHARS,
  HISTORY_MAX_MESSAGES,
  SUMMARY_INPUT_CHARS,
  SUMMARY_INSTRUCTION,
  reserveTokens,
  type AssistantMessage,
  type ChannelOptions,
  type ChannelRequest,
  type ChatMessageOut,
  type LoopMessage,
  type ModelChannel,
  type ToolCallPart,
} from './localChannel';

const CUT_MARKER = '…(这条太长,后面省略了)';
const MIDDLE_MARKER = '[…中间对话省略…]';
const SUMMARY_HEAD = '[早先对话的摘要]';
const KEEP_RECENT_TOKENS = 20000;
const KEEP_BYTES_SHARE = 0.6;
const IMAGE_CHARS = 4800;

// ---------------------------------------------------------------------------------------------
// Conversion and limits

function partsText(content: string | readonly { type: string; text?: string }[]): string {
  if (typeof content === 'string') return content;
  return content
    .filter((p): p is TextPart => p.type === 'text')
    .map((p) => p.text)
    .join('');
}

function isAbandoned(m: AssistantMessage): boolean {
  return m.stopReason === 'error' || m.stopReason === 'aborted';
}

export interface LimitReport {
  messages: ChatMessageOut[];
  droppedCalls: number;
  droppedOversizeArgs: number;
  truncated: number;
  droppedResults: number;
  droppedOldest: number;
}

export function limitHistory(messages: readonly ChatMessageOut[]): LimitReport {
  const report: LimitReport = { messages: [], droppedCalls: 0, droppedOversizeArgs: 0, truncated: 0, droppedResults: 0, droppedOldest: 0 };
  const removed = new Set<string>();
  const last = messages.length - 1;
  let out: ChatMessageOut[] = messages.map((m, i) => {
    let next = m;
    if (!(i === last && m.role === 'user') && typeof m.content === 'string' && m.content.length > HISTORY_MAX_CHARS) {
      report.truncated++;
      next = { ...m, content: m.content.slice(0, HISTORY_MAX_CHARS - CUT_MARKER.length) + CUT_MARKER } as ChatMessageOut;
    }
    if (next.role === 'assistant' && next.tool_calls) {
      let calls = next.tool_calls.filter((c) => {
        if (c.function.arguments.length <= HISTORY_MAX_CHARS) return true;
        report.droppedOversizeArgs++;
        removed.add(c.id);
        return false;
      });
      if (calls.length > HISTORY_MAX_CALLS) {
        for (const c of calls.slice(HISTORY_MAX_CALLS)) removed.add(c.id);
        report.droppedCalls += calls.length - HISTORY_MAX_CALLS;
        calls = calls.slice(0, HISTORY_MAX_CALLS);
      }
      next = { ...next, tool_calls: calls };
    }
    return next;
  });
  out = out.filter((m) => {
    if (m.role !== 'tool' || !removed.has(m.tool_call_id)) return true;
    report.droppedResults++;
    return false;
  });
  if (out.length > HISTORY_MAX_MESSAGES) {
    report.droppedOldest = out.length - HISTORY_MAX_MESSAGES;
    out = out.slice(-HISTORY_MAX_MESSAGES);
    const kept = new Set(out.flatMap((m) => (m.role === 'assistant' ? (m.tool_calls ?? []).map((c) => c.id) : [])));
    out = out.filter((m) => {
      if (m.role !== 'tool' || kept.has(m.tool_call_id)) return true;
      report.droppedResults++;
      return false;
    });
  }
  report.messages = out;
  return report;
}

export function toChatMessages(history: readonly LoopMessage[]): ChatMessageOut[] {
  const converted: ChatMessageOut[] = [];
  for (const m of history) {
    if (m.role === 'user') converted.push({ role: 'user', content: partsText(m.content) });
    else if (m.role === 'toolResult') converted.push({ role: 'tool', tool_call_id: m.toolCallId, content: partsText(m.content) });
    else {
      const text = partsText(m.content);
      // A reply cut off by a stop or a failure ran none of its calls: they would stand without an
      // answer, which the engine refuses, so only its text (when any) is sent.
      const calls = isAbandoned(m) ? [] : m.content.filter((p): p is ToolCallPart => p.type === 'toolCall');
      if (isAbandoned(m) && text === '') continue;
      const out: ChatMessageOut = { role: 'assistant', content: text === '' ? null : text };
      if (calls.length > 0) {
        out.tool_calls = calls.map((c) => ({ id: c.id, type: 'function', function: { name: c.name, arguments: JSON.stringify(c.arguments ?? {}) } }));
      }
      converted.push(out);
    }
  }
  const report = limitHistory(converted);
  if (report.droppedCalls || report.droppedOversizeArgs || report.droppedResults || report.truncated || report.droppedOldest) {
    console.warn(
      `[agent] 历史里有越界的内容,发出去之前裁掉 ${report.droppedCalls} 个调用(超条数)+ ${report.droppedOversizeArgs} 个调用(参数超长)、${report.droppedResults} 条孤儿结果(上限 ${HISTORY_MAX_CALLS})、截短 ${report.truncated} 条正文(上限 ${HISTORY_MAX_CHARS} 字符)、从最前面裁掉 ${report.droppedOldest} 条(整份上限 ${HISTORY_MAX_MESSAGES} 条)`,
    );
  }
  return report.messages;
}

// ---------------------------------------------------------------------------------------------
// Summary input and one-shot completions

function cutMiddle(text: string, max: number): string {
  if (text.length <= max) return text;
  const half = Math.floor((max - MIDDLE_MARKER.length) / 2);
  return text.slice(0, half) + MIDDLE_MARKER + text.slice(text.length - half);
}

/** A history shortened to fit one summary or extraction call, with the text reader of its messages. */
export function summaryInput<M>(messages: readonly M[], textOf: (m: M) => string, withText: (m: M, text: string) => M, markerMessage: () => M): M[] {
  const total = messages.reduce((sum, m) => sum + textOf(m).length, 0);
  if (total <= SUMMARY_INPUT_CHARS) return [...messages];
  if (messages.length === 1) return [withText(messages[0], cutMiddle(textOf(messages[0]), SUMMARY_INPUT_CHARS))];
  const half = SUMMARY_INPUT_CHARS / 2;
  const cut = messages.map((m) => (textOf(m).length > half ? withText(m, cutMiddle(textOf(m), half)) : m));
  const first = cut[0];
  let budget = SUMMARY_INPUT_CHARS - textOf(first).length - MIDDLE_MARKER.length;
  const taken: M[] = [];
  for (let i = cut.length - 1; i >= 1; i--) {
    const size = textOf(cut[i]).length;
    if (taken.length >= 2 && size > budget) break;
    taken.unshift(cut[i]);
    budget -= size;
  }
  return [first, markerMessage(), ...taken];
}

function chatText(m: ChatMessageOut): string {
  if (typeof m.content === 'string') return m.content;
  return JSON.stringify(m);
}

function chatWithText(m: ChatMessageOut, text: string): ChatMessageOut {
  return { ...m, content: text } as ChatMessageOut;
}

/** The text of one model reply, or null (onError hears why). */
export async function completeOnce(
  channel: ModelChannel,
  request: ChannelRequest,
  options: ChannelOptions,
  onError: (message: string) => void,
): Promise<string | null> {
  const messages = summaryInput(request.messages, chatText, chatWithText, () => ({ role: 'user', content: MIDDLE_MARKER }) as ChatMessageOut);
  let text = '';
  try {
    for await (const event of channel.stream({ ...request, messages }, options)) {
      if (event.type === 'text_delta') text += event.delta;
      else if (event.type === 'error') {
        onError(event.error.errorMessage || 'stream error');
        return null;
      }
    }
  } catch (error) {
    onError(error instanceof Error ? error.message : String(error));
    return null;
  }
  return text.trim() || null;
}

// ---------------------------------------------------------------------------------------------
// Compaction

// Ideographs, kana, hangul and full-width forms: a tokenizer spends about one token on each of
// them, where plain text takes three or four characters a token.
const WIDE = /[\u2E80-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFFEF]|[\u{20000}-\u{3FFFF}]/gu;

/**
 * Estimated tokens of a text: one per wide character, and `charsPerToken` characters of the rest
 * (with `plainChars` more, such as an image's share) a token.
 */
export function textTokens(text: string, charsPerToken: number, plainChars = 0): number {
  let wide = 0;
  let wideUnits = 0;
  for (const match of text.matchAll(WIDE)) {
    wide++;
    wideUnits += match[0].length;
  }
  return wide + Math.ceil((text.length - wideUnits + plainChars) / charsPerToken);
}

function messageTokens(m: LoopMessage, charsPerToken: number): number {
  let text = '';
  let images = 0;
  if (m.role === 'assistant') {
    for (const p of m.content) text += p.type === 'text' ? p.text : p.name + JSON.stringify(p.arguments ?? {});
  } else if (typeof m.content === 'string') {
    text = m.content;
  } else {
    for (const p of m.content) {
      if ((p as { type: string }).type === 'image') images++;
      else text += p.text ?? '';
    }
  }
  return textTokens(text, charsPerToken, images * IMAGE_CHARS);
}

/**
 * The token estimate of a history: the newest usable usage total plus an estimate of what came
 * after, a quarter of the characters of plain text and one token for each Chinese character.
 */
export function estimateTokens(messages: readonly LoopMessage[]): number {
  let anchor = -1;
  for (let i = messages.length - 1; i >= 0 && anchor < 0; i--) {
    const m = messages[i];
    if (m.role === 'assistant' && !isAbandoned(m) && m.usage.totalTokens > 0) anchor = i;
  }
  const base = anchor >= 0 ? (messages[anchor] as AssistantMessage).usage.totalTokens : 0;
  return messages.slice(anchor + 1).reduce((sum, m) => sum + messageTokens(m, 4), base);
}

const utf8 = new TextEncoder();
const jsonBytes = (value: unknown) => utf8.encode(JSON.stringify(value)).length;

export interface Compaction {
  compacted: boolean;
  messages: LoopMessage[];
  tokensBefore?: number;
}

export async function compactHistory(
  messages: readonly LoopMessage[],
  summarize: (older: LoopMessage[], instruction: string) => Promise<string | null>,
  contextWindow: number,
): Promise<Compaction> {
  const unchanged: Compaction = { compacted: false, messages: [...messages] };
  if (messages.length < COMPACT_MIN_MESSAGES) return unchanged;
  const bytes = jsonBytes(messages);
  const tokens = estimateTokens(messages);
  if (bytes <= COMPACT_WALL_BYTES && tokens <= contextWindow - reserveTokens(contextWindow)) return unchanged;

  let tokenBudget = Math.min(KEEP_RECENT_TOKENS, Math.floor(contextWindow / 4));
  let byteBudget = Math.floor(COMPACT_WALL_BYTES * KEEP_BYTES_SHARE);
  let start = messages.length;
  while (start > 0) {
    const m = messages[--start];
    tokenBudget -= messageTokens(m, 3) + 8;
    byteBudget -= jsonBytes(m);
    if ((tokenBudget <= 0 || byteBudget <= 0) && messages.length - start >= 2) break;
  }
  while (start < messages.length && messages[start].role !== 'user') start++;
  if (start === 0 || start >= messages.length) return unchanged;

  const summary = await summarize(messages.slice(0, start), SUMMARY_INSTRUCTION);
  if (!summary) return unchanged;
  return {
    compacted: true,
    messages: [{ role: 'user', content: `${SUMMARY_HEAD}\n${summary}`, timestamp: Date.now() }, ...messages.slice(start)],
    tokensBefore: tokens,
  };
}

/** The assistant's summarize: older messages shortened, converted, then the instruction, in one call. */
export function summarizeThrough(
  channel: () => ModelChannel | null,
  onFailure: (message: string) => void,
): (older: LoopMessage[], instruction: string) => Promise<string | null> {
  return async (older, instruction) => {
    const current = channel();
    if (!current) return null;
    const textOf = (m: LoopMessage) => (m.role === 'assistant' ? partsText(m.content as { type: string; text?: string }[]) : partsText(m.content));
    const shortened =
      older.length === 1 && textOf(older[0]).length > SUMMARY_INPUT_CHARS
        ? [withLoopText(older[0], cutMiddle(textOf(older[0]), SUMMARY_INPUT_CHARS / 2)), markerLoopMessage()]
        : summaryInput(older, textOf, withLoopText, markerLoopMessage);
    const messages: ChatMessageOut[] = [...toChatMessages(shortened), { role: 'user', content: instruction }];
    return completeOnce(current, { messages }, { task: 'T4_MEMORY', alias: 'nolt-lite' }, onFailure);
  };
}

function withLoopText(m: LoopMessage, text: string): LoopMessage {
  if (m.role === 'assistant') return { ...m, content: [{ type: 'text', text }, ...m.content.filter((p) => p.type === 'toolCall')] };
  return { ...m, content: m.role === 'user' ? text : [{ type: 'text', text }] } as LoopMessage;
}

function markerLoopMessage(): LoopMessage {
  return { role: 'user', content: MIDDLE_MARKER };
}
