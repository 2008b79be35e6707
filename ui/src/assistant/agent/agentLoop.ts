// The agent loop: one turn streams an assistant message, runs the tool calls it holds (validated
// against each tool's schema first), appends one result per call and streams again, until the model
// answers without calls, a reply fails or is stopped, or the turn has used its model calls.
import type { TSchema } from '@sinclair/typebox';
import { TypeCompiler, type TypeCheck } from '@sinclair/typebox/compiler';
import { Value } from '@sinclair/typebox/value';
import type { AgentTool, ToolResult } from '../contract/contract';
import {
  emptyUsage,
  type AssistantMessage,
  type AssistantMessageEvent,
  type AssistantStream,
  type LoopMessage,
  type ToolCallPart,
  type ToolResultMessage,
} from './localChannel';
import type { ToolPorts } from '../ports/ports';
import { askTool } from '../tools/askTool';
import { focusTool } from '../tools/focusTool';
import { goalTool } from '../tools/goalTool';
import { itemTool } from '../tools/itemTool';
import { memoryTool } from '../tools/memoryTool';
import { reminderTool } from '../tools/reminderTool';
import { slotTool } from '../tools/slotTool';

/** Model calls one turn may make; the next one ends the turn with our own limit's code. */
export const TURN_MAX_CALLS = 16;
export const TURN_CALLS_CODE = 'RATE_LIMITED turn_calls';

// ---------------------------------------------------------------------------------------------
// Tools

export type ArgumentCallback = (callId: string, toolName: string, args: unknown) => void;

/** The seven tools in their fixed order; with the callback each call first reports its arguments. */
export function buildTools(ports: ToolPorts, onArgs?: ArgumentCallback): AgentTool[] {
  const tools = [itemTool, slotTool, reminderTool, memoryTool, goalTool, askTool, focusTool].map((make) => make(ports) as unknown as AgentTool);
  if (!onArgs) return tools;
  return tools.map((tool) => ({
    ...tool,
    execute(callId, args) {
      try {
        onArgs(callId, tool.name, args);
      } catch (error) {
        console.warn('[tool] 实参回调出错(不影响这次调用)', error);
      }
      return tool.execute(callId, args);
    },
  }));
}

// ---------------------------------------------------------------------------------------------
// Validation

type Checker = Pick<TypeCheck<TSchema>, 'Check' | 'Errors'>;

const compiled = new WeakMap<TSchema, Checker>();

/**
 * The schema's compiled checker; where the page's content policy refuses to compile code at run time
 * (the app's own pages do), TypeBox's interpreted check, which gives the same answers and errors.
 */
function checkerOf(schema: TSchema): Checker {
  let check = compiled.get(schema);
  if (!check) {
    try {
      check = TypeCompiler.Compile(schema);
    } catch {
      check = { Check: (value: unknown) => Value.Check(schema, value), Errors: (value: unknown) => Value.Errors(schema, value) } as Checker;
    }
    compiled.set(schema, check);
  }
  return check;
}

/** Optional fields sent as null are left out, at any depth the schema describes. */
function dropNullOptionals(schema: TSchema, value: unknown): unknown {
  if (Array.isArray(value)) {
    const items = (schema as { items?: TSchema }).items;
    return items ? value.map((v) => dropNullOptionals(items, v)) : value;
  }
  if (!value || typeof value !== 'object') return value;
  const properties = (schema as { properties?: Record<string, TSchema> }).properties;
  if (!properties) return value;
  const required = new Set((schema as { required?: string[] }).required ?? []);
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(value as Record<string, unknown>)) {
    if (v === null && !required.has(key)) continue;
    out[key] = properties[key] ? dropNullOptionals(properties[key], v) : v;
  }
  return out;
}

/** "/options/0/label" reads "options.0.label"; the object itself is "root". */
export function fieldPath(pointer: string): string {
  const path = pointer.replace(/^\//, '').split('/').join('.');
  return path === '' ? 'root' : path;
}

export type Validation = { ok: true; args: Record<string, unknown> } | { ok: false; text: string };

/** Checks a call's arguments against its tool's schema, after dropping null optionals and converting scalars. */
export function validateToolArgs(tool: Pick<AgentTool, 'name' | 'parameters'>, args: unknown): Validation {
  const cleaned = dropNullOptionals(tool.parameters, structuredClone(args ?? {}));
  const converted = Value.Convert(tool.parameters, cleaned);
  const check = checkerOf(tool.parameters);
  if (check.Check(converted)) return { ok: true, args: converted as Record<string, unknown> };
  const lines = [...check.Errors(converted)].map((e) => ` - ${fieldPath(e.path)}: ${e.message}`);
  return {
    ok: false,
    text: `Validation failed for tool "${tool.name}":\n${lines.join('\n')}\n\nReceived arguments:\n${JSON.stringify(args ?? {}, null, 2)}`,
  };
}

// ---------------------------------------------------------------------------------------------
// The agent

export type AgentEvent =
  | { type: 'message_start'; message: LoopMessage }
  | { type: 'message_update'; message: AssistantMessage; assistantMessageEvent: AssistantMessageEvent }
  | { type: 'message_end'; message: LoopMessage }
  | { type: 'tool_execution_start'; toolCallId: string; toolName: string; args: unknown }
  | { type: 'tool_execution_end'; toolCallId: string; toolName: string; result: ToolResult; isError: boolean }
  | { type: 'agent_end'; messages: LoopMessage[] };

export type StreamFunction = (history: readonly LoopMessage[], signal: AbortSignal) => AssistantStream;

export interface AgentOptions {
  stream: StreamFunction;
  tools: AgentTool[];
  /** Applied to the history before each model call; the assistant passes it through unchanged. */
  transformContext?: (messages: LoopMessage[]) => LoopMessage[];
}

const STOPPED = Symbol('stopped');
const textResult = (text: string): ToolResult => ({ content: [{ type: 'text', text }], details: {} });

export class Agent {
  readonly state: { messages: LoopMessage[] } = { messages: [] };
  private readonly listeners = new Set<(event: AgentEvent) => void>();
  private controller: AbortController | null = null;

  constructor(private readonly options: AgentOptions) {}

  get tools(): readonly AgentTool[] {
    return this.options.tools;
  }

  subscribe(listener: (event: AgentEvent) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  abort(): void {
    this.controller?.abort();
  }

  reset(): void {
    this.abort();
    this.state.messages = [];
  }

  private emit(event: AgentEvent): void {
    for (const listener of [...this.listeners]) listener(event);
  }

  private append(message: LoopMessage): void {
    this.state.messages = [...this.state.messages, message];
  }

  /** Appends the user's message and runs the turn to its end. */
  async prompt(text: string, extra: { private?: true } = {}, signal?: AbortSignal): Promise<void> {
    const controller = new AbortController();
    this.controller = controller;
    if (signal?.aborted) controller.abort();
    else signal?.addEventListener('abort', () => controller.abort(), { once: true });
    const user: LoopMessage = { role: 'user', content: text, timestamp: Date.now(), ...extra };
    this.append(user);
    this.emit({ type: 'message_start', message: user });
    this.emit({ type: 'message_end', message: user });
    try {
      for (let calls = 0; ; calls++) {
        if (controller.signal.aborted) break;
        if (calls >= TURN_MAX_CALLS) {
          const capped: AssistantMessage = { role: 'assistant', content: [], usage: emptyUsage(), stopReason: 'error', errorMessage: TURN_CALLS_CODE, timestamp: Date.now() };
          this.append(capped);
          this.emit({ type: 'message_end', message: capped });
          break;
        }
        const reply = await this.streamOne(controller.signal);
        const toolCalls = reply.content.filter((p): p is ToolCallPart => p.type === 'toolCall');
        if (reply.stopReason === 'error' || reply.stopReason === 'aborted' || toolCalls.length === 0) break;
        await this.runCalls(toolCalls, reply.stopReason === 'length', controller.signal);
        if (controller.signal.aborted) break;
      }
    } finally {
      if (this.controller === controller) this.controller = null;
      this.emit({ type: 'agent_end', messages: this.state.messages });
    }
  }

  private async streamOne(signal: AbortSignal): Promise<AssistantMessage> {
    const history = this.options.transformContext ? this.options.transformContext(this.state.messages) : this.state.messages;
    let message: AssistantMessage | null = null;
    try {
      for await (const event of this.options.stream(history, signal)) {
        if (event.type === 'start') {
          this.emit({ type: 'message_start', message: event.partial });
        } else if (event.type === 'done') {
          message = event.message;
        } else if (event.type === 'error') {
          message = event.error;
        } else {
          this.emit({ type: 'message_update', message: event.partial, assistantMessageEvent: event });
        }
        if (message) break;
      }
    } catch (error) {
      message = {
        role: 'assistant',
        content: [],
        usage: emptyUsage(),
        stopReason: signal.aborted ? 'aborted' : 'error',
        errorMessage: error instanceof Error && error.message ? error.message : String(error),
        timestamp: Date.now(),
      };
    }
    message ??= {
      role: 'assistant',
      content: [],
      usage: emptyUsage(),
      stopReason: signal.aborted ? 'aborted' : 'error',
      errorMessage: '流中断',
      timestamp: Date.now(),
    };
    const final = structuredClone(message);
    this.append(final);
    this.emit({ type: 'message_end', message: final });
    return final;
  }

  private async runCalls(calls: ToolCallPart[], cutOff: boolean, signal: AbortSignal): Promise<void> {
    const byName = new Map(this.options.tools.map((t) => [t.name, t]));
    const sequential = calls.some((c) => byName.get(c.name)?.executionMode === 'sequential');
    const stopped = new Promise<typeof STOPPED>((resolve) => {
      if (signal.aborted) resolve(STOPPED);
      else signal.addEventListener('abort', () => resolve(STOPPED), { once: true });
    });
    const runOne = async (call: ToolCallPart): Promise<ToolResultMessage> => {
      this.emit({ type: 'tool_execution_start', toolCallId: call.id, toolName: call.name, args: call.arguments });
      let result: ToolResult;
      let isError = false;
      const tool = byName.get(call.name);
      if (signal.aborted) {
        result = textResult('这一轮已经停下,这个调用没有执行');
        isError = true;
      } else if (cutOff) {
        result = textResult(`Tool call ${call.name} was not run: the reply stopped at the output limit before its arguments were complete.`);
        isError = true;
      } else if (!tool) {
        result = textResult(`Tool ${call.name} not found`);
        isError = true;
      } else {
        const valid = validateToolArgs(tool, call.arguments);
        if (!valid.ok) {
          result = textResult(valid.text);
          isError = true;
        } else {
          try {
            // A stop does not wait for a tool that is still busy: the turn ends at once.
            const outcome = await Promise.race([tool.execute(call.id, valid.args), stopped]);
            if (outcome === STOPPED) {
              result = textResult('这一轮已经停下,这个调用没有等到结果');
              isError = true;
            } else {
              result = outcome;
              isError = result.details?.error === true;
            }
          } catch (error) {
            result = textResult(error instanceof Error ? error.message : String(error));
            isError = true;
          }
        }
      }
      this.emit({ type: 'tool_execution_end', toolCallId: call.id, toolName: call.name, result, isError });
      return { role: 'toolResult', toolCallId: call.id, toolName: call.name, content: result.content, details: result.details, isError, timestamp: Date.now() };
    };
    let results: ToolResultMessage[];
    if (sequential) {
      results = [];
      for (const call of calls) results.push(await runOne(call));
    } else {
      results = await Promise.all(calls.map(runOne));
    }
    for (const r of results) {
      this.append(r);
      this.emit({ type: 'message_end', message: r });
    }
  }
}
