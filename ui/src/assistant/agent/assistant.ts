// The assistant: the loop with the seven tools and the local model channel, the route of each turn,
// compaction before it, the system prompt, the rule fallback after a local turn in which the model
// called no tool, the private marking of a private turn, and the memory extraction after a turn that
// is not private. Also how a finished tool call reads for the chat.
import type { AgentTool, DisplayCard, ToolResult } from '../contract/contract';
import { createdId, isWriteFailed } from '../contract/contract';
import { Agent, buildTools, type ArgumentCallback } from './agentLoop';
import { compactHistory, completeOnce, summarizeThrough, toChatMessages } from './history';
import { CONTEXT_WINDOW, errorStream, localChannel, toToolSpec, type LoopMessage, type ModelChannel } from './localChannel';
import type { AgentPorts, ToolPorts } from '../ports/ports';
import { buildSystemPrompt } from './turnContext';

export { recordLabel } from '../../goals/goals';

export type RouteReason = 'offline' | 'privacy' | 'noaccount' | 'normal';
export interface RouteDecision {
  channel: ModelChannel | null;
  reason: RouteReason;
}

export function routeErrorCode(reason: RouteReason): string {
  if (reason === 'offline') return 'NETWORK_OFFLINE';
  if (reason === 'privacy') return 'PRIVACY_LOCAL_UNAVAILABLE';
  if (reason === 'noaccount') return 'UNAUTHENTICATED';
  return 'GATEWAY_UNAVAILABLE';
}

export function routeTurn({
  cloud,
  local,
  net,
  routing,
  turnPrivate,
}: {
  cloud: ModelChannel | null;
  local: ModelChannel | null;
  net: Pick<AgentPorts['net'], 'online'>;
  routing: AgentPorts['routing'];
  turnPrivate: boolean;
}): RouteDecision {
  if (!net.online()) return { channel: local, reason: 'offline' };
  if (turnPrivate || routing.privacyMode()) return { channel: local, reason: 'privacy' };
  if (routing.hasAccount()) return { channel: cloud, reason: 'normal' };
  return { channel: local, reason: 'noaccount' };
}

// ---------------------------------------------------------------------------------------------
// Tool outcomes

export type ToolOutcome = 'ok' | 'failed' | 'protocol' | 'interrupted';

export const VALIDATION_TEXT_PATTERN = /Validation failed|Received arguments|Invalid arguments|must be equal to|\bschema\b|Tool .{0,64}not found/i;

export function resultText(result: Pick<ToolResult, 'content'> | { content?: unknown } | undefined): string {
  const content = result?.content;
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content.map((p) => (p && typeof p === 'object' && (p as { type?: unknown }).type === 'text' ? String((p as { text?: unknown }).text ?? '') : '')).join('');
}

export function classifyToolOutcome(result: ToolResult | undefined, isError: boolean, aborted: boolean): ToolOutcome {
  const details = result?.details;
  if (details?.protocol === true) return 'protocol';
  if (details?.error === true) return 'failed';
  if (isError && aborted) return 'interrupted';
  if (isError && !details?.userMessage && VALIDATION_TEXT_PATTERN.test(resultText(result))) return 'protocol';
  if (isError) return 'failed';
  return 'ok';
}

/** What the user reads of a failed call: only the tool's own user text; the rest stays in the console. */
export function toolFailureText(text: string, userMessage?: string): string | undefined {
  const forUser = userMessage?.trim();
  if (forUser) return forUser;
  if (VALIDATION_TEXT_PATTERN.test(text)) console.warn('[tool] 失败原文(不上界面):', text);
  else console.warn('[tool] 失败原文(写给模型的,不上界面):', text);
  return undefined;
}

const REJECT_HEAD = /^Validation failed for tool "([A-Za-z0-9_-]{1,40})":\n/;

/** The tool and first field a validation failure names, or null when it is not one. */
export function parseSchemaReject(text: string, tools: readonly Pick<AgentTool, 'name' | 'parameters'>[]): { tool: string; field: string } | null {
  const head = REJECT_HEAD.exec(text);
  if (!head) return null;
  const tool = tools.find((t) => t.name === head[1]);
  if (!tool) return null;
  const end = text.search(/\n\nReceived/);
  const body = end >= 0 ? text.slice(0, end) : text;
  const line = /^ - ([^:\n]*):/m.exec(body);
  const first = line ? line[1].split('.')[0] : 'root';
  const fields = Object.keys((tool.parameters as { properties?: object }).properties ?? {});
  const field = first === 'root' ? 'root' : fields.includes(first) ? first : 'other';
  return { tool: tool.name, field };
}

// ---------------------------------------------------------------------------------------------
// Memory extraction

export const EXTRACT_MAX_FACTS = 2;
const EXTRACT_LINES = 12;
const EXTRACT_MIN_CHARS = 20;
const FACT_MAX_CHARS = 60;

export const EXTRACTION_INSTRUCTION = [
  '从上面的对话里找出值得长期记住的、关于用户本人的事:怎么称呼他、作息、家人朋友、口味喜好、健康上的禁忌、眼下的烦恼或期待。',
  '只记用户自己说出来的、稳定成立的事;一次性的事件和待办不算。',
  '「你记得的事」里已经有的不要再记。',
  '一次观察不能写成习惯(不要用 习惯 / 总是 / 会 / 每次):照原样记下那一次,不下结论,也不写成日记。',
  '不要写日期,不要用「今天」「这次」这类词。',
  '用户的一次性请求不是关于他的事实,没办成的请求更不是;唯一的例外是以后别记什么的长期偏好(比如「以后别记我的体重」),要把这条偏好本身记下来。',
  '用户说自己的话(比如「我对花生过敏」)照他说的写,不加日期,不弱化。',
  '每条一行,不超过 30 字,不要编号、不要解释;',
  '没有值得记的就输出:无',
].join('\n');

function loopText(m: LoopMessage): string {
  if (typeof m.content === 'string') return m.content;
  return (m.content as { type: string; text?: string }[])
    .filter((p) => p.type === 'text')
    .map((p) => p.text ?? '')
    .join('');
}

/** A reply line as a fact: list marks and a numbering in front go, digits that belong to it stay. */
export function factLine(line: string): string {
  return line.replace(/^(?:[\s\-*]+|\d+[.、])*/, '').trim();
}

const squeeze = (text: string) => text.replace(/\s+/g, '');

/** The new facts of a conversation, by one completion; none when the talk is too short or nothing holds. */
export async function extractMemories(
  history: readonly LoopMessage[],
  complete: (messages: { role: 'user'; content: string }[]) => Promise<string | null>,
  { existing, max = EXTRACT_MAX_FACTS }: { existing: readonly string[]; max?: number },
): Promise<string[]> {
  const lines = history
    .filter((m) => m.role === 'user' || m.role === 'assistant')
    .map((m) => ({ who: m.role === 'user' ? '用户' : 'Nolt', text: loopText(m) }))
    .filter((l) => l.text !== '')
    .map((l) => `${l.who}:${l.text}`)
    .slice(-EXTRACT_LINES);
  const talk = lines.join('\n');
  if (talk.length < EXTRACT_MIN_CHARS) return [];
  let prompt = talk;
  if (existing.length > 0) prompt += `\n\n# 你记得的事(不要重复抽取)\n${existing.map((f) => `- ${f}`).join('\n')}`;
  const reply = await complete([{ role: 'user', content: `${prompt}\n\n${EXTRACTION_INSTRUCTION}` }]);
  if (!reply) return [];
  const facts: string[] = [];
  const seen = new Set<string>();
  for (const raw of reply.split('\n')) {
    const line = factLine(raw);
    if (line === '' || line === '无' || line.length > FACT_MAX_CHARS) continue;
    if (existing.some((f) => line.includes(f) || f.includes(line))) continue;
    const key = squeeze(line);
    if (seen.has(key)) continue;
    seen.add(key);
    facts.push(line);
    if (facts.length >= max) break;
  }
  return facts;
}

/** Stores observed facts, each with its undo card, and posts one receipt for them. */
export async function saveObservedMemories(ports: Pick<AgentPorts, 'repo' | 'confirm'> & Partial<Pick<AgentPorts, 'receipt'>>, facts: readonly string[]): Promise<number> {
  const cards: DisplayCard[] = [];
  const saved: { id: string; text: string }[] = [];
  for (const fact of facts) {
    const id = createdId(await ports.repo.addMemory(fact, 'observed'));
    if (!id) continue;
    saved.push({ id, text: fact });
    cards.push({ kind: 'memory', action: 'create', title: fact, undo: { kind: 'memory', id, op: 'remove' } });
  }
  if (saved.length === 0) return 0;
  if (ports.receipt) ports.receipt.cards(`顺手记下了 ${saved.length} 条 —— 卡上有撤销`, cards);
  else for (const f of saved) ports.confirm.notifyUndoable(`记住了:${f.text}`, () => void ports.repo.deleteMemory(f.id));
  return saved.length;
}

// ---------------------------------------------------------------------------------------------
// The assistant

export interface AssistantOptions {
  ports: AgentPorts;
  localBaseUrl?: string | null;
  /** Starts the local engine again when it went away; its address, or null. */
  reviveLocal?: () => Promise<string | null>;
  onRoute?: (reason: RouteReason, kind: 'local' | 'cloud' | 'none', turnId: string) => void;
  onToolArgs?: ArgumentCallback;
}

export interface SendResult {
  /** False when no model could answer while online: the chat answers by its local path instead. */
  answered: boolean;
}

export interface Assistant {
  agent: Agent;
  tools: AgentTool[];
  ports: ToolPorts;
  send(text: string, options?: { private?: boolean; signal?: AbortSignal }): Promise<SendResult>;
  abort(): void;
  /** The extraction started by the last turn, for whoever needs to wait for it. */
  lastExtraction(): Promise<void>;
  lastSystemPrompt(): string;
}

const report = (ports: AgentPorts, place: string, error: unknown) => {
  try {
    const e = error instanceof Error ? error : new Error(String(error));
    ports.telemetry.toolFailure(place, { name: e.name || 'Error', message: e.message, stack: e.stack });
  } catch {
    // Reporting is best effort.
  }
};

export function createAssistant(options: AssistantOptions): Assistant {
  const state = { text: '', turnId: '', private: false, systemPrompt: '', route: null as RouteDecision | null };
  const ports: ToolPorts = { ...options.ports, turn: { text: () => state.text } };
  const tools = buildTools(ports, options.onToolArgs);
  const local = options.localBaseUrl ? localChannel({ baseUrl: options.localBaseUrl, net: ports.net, revive: options.reviveLocal }) : null;
  const specs = tools.map(toToolSpec);
  let extraction: Promise<void> = Promise.resolve();

  const agent = new Agent({
    tools,
    transformContext: (messages) => messages,
    stream(history, signal) {
      const route = state.route ?? { channel: null, reason: 'offline' as const };
      options.onRoute?.(route.reason, route.channel ? route.channel.kind : 'none', state.turnId);
      if (!route.channel) {
        const code = routeErrorCode(route.reason);
        return errorStream(503, { code, message: code }, 'nolt-chat');
      }
      const messages = toChatMessages(route.channel.kind === 'cloud' ? history.filter((m) => !m.private) : history);
      if (route.channel.kind === 'local' && state.systemPrompt) messages.unshift({ role: 'system', content: state.systemPrompt });
      return route.channel.stream({ messages, tools: specs }, { task: 'T1_COMPANION', turnId: state.turnId, signal });
    },
  });

  agent.subscribe((event) => {
    if (event.type !== 'tool_execution_end' || !event.isError) return;
    const reject = parseSchemaReject(resultText(event.result), tools);
    if (reject) ports.telemetry.schemaReject(reject.tool, reject.field, resultText(event.result));
  });

  const onFailure = (place: string) => (message: string) => report(options.ports, place, Object.assign(new Error(message), { name: 'CompleteFailed' }));

  async function ruleFallback(text: string): Promise<void> {
    try {
      const parsed = ports.ruleParse(text);
      if (parsed.error) {
        report(options.ports, 'agent:ruleParse', new Error(parsed.error));
        ports.notice.say('我没看懂这句话,它没被记下来');
        return;
      }
      if (!parsed.draft || !parsed.draft.title) return;
      const decision = await ports.confirm.request(parsed.draft);
      if (!decision.accepted) return;
      const draft = decision.final;
      if (draft.kind === 'memory') {
        await ports.repo.addMemory(draft.title);
        return;
      }
      const method = draft.kind === 'todo' ? 'createTodo' : 'createEvent';
      const result = draft.kind === 'todo' ? await ports.repo.createTodo(draft) : await ports.repo.createEvent(draft);
      if (isWriteFailed(ports, 'ruleFallback', method, result)) ports.notice.say('这条没能记下来,你再说一遍吧');
    } catch (error) {
      report(options.ports, 'agent:ruleFallback', error);
    }
  }

  async function extract(channel: ModelChannel): Promise<void> {
    try {
      const existing = (await ports.repo.searchMemory('', 20)).map((h) => h.text);
      const history = agent.state.messages.filter((m) => !m.private);
      const facts = await extractMemories(
        history,
        (messages) => completeOnce(channel, { messages }, { task: 'T4_MEMORY', alias: 'nolt-lite' }, onFailure('agent:memoryExtract:complete')),
        { existing },
      );
      if (facts.length > 0) await saveObservedMemories(ports, facts);
    } catch (error) {
      report(options.ports, 'agent:memoryExtract', error);
    }
  }

  return {
    agent,
    tools,
    ports,
    abort: () => agent.abort(),
    lastExtraction: () => extraction,
    lastSystemPrompt: () => state.systemPrompt,
    async send(text, sendOptions = {}) {
      state.turnId = crypto.randomUUID();
      state.text = text;
      state.private = sendOptions.private ?? ports.routing.privacyMode();
      const route = routeTurn({ cloud: local, local, net: ports.net, routing: ports.routing, turnPrivate: state.private });
      state.route = route;
      if (!route.channel && route.reason !== 'offline') {
        options.onRoute?.(route.reason, 'none', state.turnId);
        return { answered: false };
      }
      const channel = route.channel;
      if (channel) {
        try {
          const summarize = summarizeThrough(() => channel, onFailure('agent:summarize'));
          const result = await compactHistory(agent.state.messages.filter((m) => !m.private), summarize, CONTEXT_WINDOW);
          if (result.compacted) agent.state.messages = result.messages;
        } catch (error) {
          report(options.ports, 'agent:compact', error);
        }
      }
      state.systemPrompt = channel?.kind === 'local' ? await buildSystemPrompt(ports).catch(() => '') : '';
      const before = agent.state.messages.length;
      await agent.prompt(text, state.private ? { private: true } : {}, sendOptions.signal);
      const added = agent.state.messages.slice(before);
      if (channel?.kind === 'local' && !added.some((m) => m.role === 'toolResult' || (m.role === 'assistant' && m.content.some((p) => p.type === 'toolCall')))) {
        // A stopped turn offers nothing more.
        if (!sendOptions.signal?.aborted) await ruleFallback(text);
      }
      if (state.private) {
        agent.state.messages = [...agent.state.messages.slice(0, before), ...added.map((m) => ({ ...m, private: true as const }))];
      } else if (channel) {
        extraction = extract(channel);
      }
      return { answered: true };
    },
  };
}
