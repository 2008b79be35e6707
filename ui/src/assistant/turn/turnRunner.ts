// One chat turn on the agent path: whether it needs the local engine, the engine's address, one
// cached assistant per address, its history seeded from the chat session, the visible-text guard
// armed, the loop's events relayed as callbacks, and every tool call still open closed at the end.
import { useAccount } from '../../account/useAccount';
import { usePrefs } from '../../prefs';
import type { ArgumentCallback } from '../agent/agentLoop';
import { classifyToolOutcome, createAssistant, resultText, toolFailureText, type Assistant, type AssistantOptions } from '../agent/assistant';
import type { DisplayCard, ToolResult } from '../contract/contract';
import { ensureLocalAiStarted, forgetLocalAiAddress, localAiBaseUrl } from './localAi';
import type { LoopMessage } from '../agent/localChannel';
import { createPorts, setCurrentTurn, settlePendingCards, type AgentPorts } from '../ports/ports';
import { armVisibleTextGate } from './visibleText';

export type TaskTier = 'T1_COMPANION' | 'T2_PARSE' | 'T3_BRIEF' | 'T4_MEMORY';
export const MODEL_ALIASES = { chat: 'nolt-chat', lite: 'nolt-lite' } as const;
export const OPEN_CALL_TEXT = '这一条没跑起来 —— 你的日程和待办一个字都没动,再说一次试试';

export interface TurnCallbacks {
  /** The line has been handed to the loop, whose request to the model follows at once. */
  onRequest?(): void;
  onDelta(text: string): void;
  onToolPlan?(count: number): void;
  onToolStart?(callId: string, toolName: string): void;
  onToolArgs?(callId: string, toolName: string, args: unknown): void;
  onToolProtocol?(callId: string, toolName: string, text: string, userMessage?: string): void;
  onToolInterrupted?(callId: string, toolName: string): void;
  onToolEnd?(callId: string, toolName: string, display: DisplayCard | undefined, failed: boolean, failureText?: string): void;
}

export interface TurnOptions {
  sessionId?: string;
  sessionTitle?: string;
  private?: boolean;
  history?: { role: string; text: string; private?: boolean }[];
}

export interface RunnerDeps {
  ensureStarted: () => Promise<string | null>;
  lastAddress: () => string | null;
  forgetAddress: () => void;
  /** Starts the engine again after it went away between two requests; its address, or null. */
  restartEngine: () => Promise<string | null>;
  makePorts: (online: () => boolean) => AgentPorts;
  makeAssistant: (options: AssistantOptions) => Assistant;
  online: () => boolean;
  onRoute: AssistantOptions['onRoute'];
}

export interface TurnRunner {
  runAgentTurn(text: string, callbacks: TurnCallbacks, options?: TurnOptions): Promise<{ answered: boolean }>;
  abortAgentTurn(): void;
  resetAgentEngine(): void;
  wantsLocalEngine(isPrivate: boolean): boolean;
  getAgent(address: string | null): Assistant;
  /** The assistant of the last turn, if one was built. */
  current(): Assistant | null;
}

/** Closes every call still open as failed with the fixed text, and forgets them. */
export function failOpenTools(openCalls: Map<string, string>, callbacks: Pick<TurnCallbacks, 'onToolEnd'>): void {
  for (const [callId, toolName] of [...openCalls]) {
    try {
      callbacks.onToolEnd?.(callId, toolName, undefined, true, OPEN_CALL_TEXT);
    } catch (error) {
      console.warn('[agent] 收尾时关卡片出错', error);
    }
  }
  openCalls.clear();
}

function seedMessage(entry: { role: string; text: string; private?: boolean }): LoopMessage {
  const mark = entry.private ? { private: true as const } : {};
  if (entry.role === 'user') return { role: 'user', id: crypto.randomUUID(), content: entry.text, ...mark };
  return {
    role: 'assistant',
    id: crypto.randomUUID(),
    content: [{ type: 'text', text: entry.text }],
    usage: { input: 0, output: 0, cacheRead: 0, cacheWrite: 0, totalTokens: 0, cost: 0 },
    stopReason: 'stop',
    ...mark,
  };
}

export function createTurnRunner(deps: RunnerDeps): TurnRunner {
  let cached: { assistant: Assistant; address: string | null; stale?: true } | null = null;
  let lastSession: string | undefined;
  let turn: AbortController | null = null;
  let aborted = false;
  let argCallback: ArgumentCallback | null = null;

  function wantsLocalEngine(isPrivate: boolean): boolean {
    const ports = cached?.assistant.ports;
    const privacy = ports ? ports.routing.privacyMode() : !!usePrefs.getState().privacyMode;
    const account = ports ? ports.routing.hasAccount() : !!useAccount.getState().authed;
    return isPrivate || !deps.online() || privacy || !account;
  }

  function getAgent(address: string | null): Assistant {
    if (cached && !cached.stale && cached.address === address) return cached.assistant;
    const history = cached?.assistant.agent.state.messages ?? [];
    const assistant = deps.makeAssistant({
      ports: deps.makePorts(deps.online),
      localBaseUrl: address,
      reviveLocal: deps.restartEngine,
      onRoute: deps.onRoute,
      onToolArgs: (callId, toolName, args) => argCallback?.(callId, toolName, args),
    });
    if (history.length > 0) assistant.agent.state.messages = history;
    cached = { assistant, address };
    return assistant;
  }

  async function runAgentTurn(text: string, callbacks: TurnCallbacks, options: TurnOptions = {}): Promise<{ answered: boolean }> {
    aborted = false;
    const controller = new AbortController();
    turn = controller;
    argCallback = (callId, toolName, args) => callbacks.onToolArgs?.(callId, toolName, args);
    setCurrentTurn({ text, sessionId: options.sessionId, sessionTitle: options.sessionTitle });
    const open = new Map<string, string>();
    let unsubscribe = () => undefined as void;
    let assistant: Assistant | null = null;
    try {
      const address = wantsLocalEngine(!!options.private) ? await deps.ensureStarted() : deps.lastAddress();
      if (options.sessionId !== undefined && options.sessionId !== lastSession) {
        if (lastSession !== undefined && cached) cached.assistant.agent.state.messages = [];
        lastSession = options.sessionId;
      }
      assistant = getAgent(address);
      armVisibleTextGate(assistant);
      if (assistant.agent.state.messages.length === 0 && options.history && options.history.length > 0) {
        assistant.agent.state.messages = options.history.map(seedMessage);
      }
      unsubscribe = assistant.agent.subscribe((event) => {
        if (event.type === 'message_start' && event.message.role === 'user') {
          callbacks.onRequest?.();
        } else if (event.type === 'message_update' && event.assistantMessageEvent.type === 'text_delta') {
          callbacks.onDelta(event.assistantMessageEvent.delta);
        } else if (event.type === 'message_end' && event.message.role === 'assistant') {
          const count = event.message.content.filter((p) => p.type === 'toolCall').length;
          if (count > 0) callbacks.onToolPlan?.(count);
        } else if (event.type === 'tool_execution_start') {
          open.set(event.toolCallId, event.toolName);
          callbacks.onToolStart?.(event.toolCallId, event.toolName);
        } else if (event.type === 'tool_execution_end') {
          open.delete(event.toolCallId);
          relayEnd(event.toolCallId, event.toolName, event.result, event.isError, callbacks);
        }
      });
      if (aborted) controller.abort();
      const result = await assistant.send(text, { private: !!options.private, signal: controller.signal });
      return result;
    } finally {
      failOpenTools(open, callbacks);
      unsubscribe();
      setCurrentTurn(null);
      argCallback = null;
      if (turn === controller) turn = null;
      const messages = assistant?.agent.state.messages ?? [];
      const newest = messages[messages.length - 1];
      const error = newest?.role === 'assistant' ? newest.errorMessage : undefined;
      if (error?.includes('GATEWAY_UNAVAILABLE')) deps.forgetAddress();
      // Thrown from here on purpose: a turn whose loop ended in an error ends in that error.
      // eslint-disable-next-line no-unsafe-finally
      if (error) throw Object.assign(new Error(error), { code: error });
    }
  }

  function relayEnd(callId: string, toolName: string, result: ToolResult, isError: boolean, callbacks: TurnCallbacks): void {
    const text = resultText(result);
    const outcome = classifyToolOutcome(result, isError, aborted);
    if (outcome === 'interrupted') callbacks.onToolInterrupted?.(callId, toolName);
    else if (outcome === 'protocol') {
      console.warn('[tool] 协议错(模型会重试):', text.slice(0, 200));
      callbacks.onToolProtocol?.(callId, toolName, text, result.details?.userMessage);
    } else {
      const failed = outcome === 'failed';
      callbacks.onToolEnd?.(callId, toolName, result.details?.display, failed, failed ? toolFailureText(text, result.details?.userMessage) : undefined);
    }
  }

  return {
    runAgentTurn,
    wantsLocalEngine,
    getAgent,
    current: () => cached?.assistant ?? null,
    abortAgentTurn() {
      aborted = true;
      settlePendingCards();
      turn?.abort();
      cached?.assistant.abort();
    },
    resetAgentEngine() {
      if (cached) cached = { ...cached, stale: true };
    },
  };
}

// ---------------------------------------------------------------------------------------------
// The page's runner

/** Whether the machine is online, as the page knows it; the browser's flag can be wrong on a machine with only loopback. */
let onlineSource: () => boolean = () => !usePrefs.getState().offline;

export function setAgentOnlineSource(source: () => boolean): void {
  onlineSource = source;
}

const runner = createTurnRunner({
  ensureStarted: ensureLocalAiStarted,
  lastAddress: localAiBaseUrl,
  // The engine stopped answering: the next turn that needs it starts it again, and until one has
  // been answered by it the header does not claim it.
  forgetAddress: () => {
    forgetLocalAiAddress();
    const route = usePrefs.getState().lastRoute;
    if (route?.kind === 'local') usePrefs.getState().noteRoute({ ...route, kind: null });
  },
  restartEngine: () => {
    forgetLocalAiAddress();
    return ensureLocalAiStarted();
  },
  makePorts: (online) => createPorts({ online }),
  makeAssistant: createAssistant,
  online: () => onlineSource(),
  onRoute: (reason, kind, turnId) => usePrefs.getState().noteRoute({ reason, kind: kind === 'none' ? null : kind }, turnId),
});

export const runAgentTurn = runner.runAgentTurn;
export const abortAgentTurn = runner.abortAgentTurn;
export const resetAgentEngine = runner.resetAgentEngine;
export const wantsLocalEngine = runner.wantsLocalEngine;
export const getAgent = runner.getAgent;
export const currentAssistant = runner.current;
