// A chat turn answered by the assistant: the runner's callbacks become tool cards, confirmation cards
// and choice cards in the turn's own session, the reply streams through the visible-text check, and
// the turn ends with a fitting text on success, stop or failure. This path always ends the turn,
// except when no model can answer while online: then the chat's local reply answers instead.
import { cloudClient, useAccount } from '../../account/useAccount';
import { pushToast } from '../../undo/toasts';
import { recordPerf } from '../../usage/perf';
import { reportError, track } from '../../usage/telemetry';
import { setAskCardRenderer, setDraftCardRenderer } from '../ports/ports';
import { recordToolUndo } from '../ports/undo';
import { settleInterrupted, visibleToolCards, type ChatMessage, type ChatSession } from '../records/chatRecords';
import { ENGINE_SLOW_START } from '../agent/localChannel';
import { historyWindow } from './historyWindow';
import type { TurnStore } from './turnStore';
import { abortAgentTurn, runAgentTurn, type TurnCallbacks, type TurnOptions } from './turnRunner';
import { visibleTextGate } from './visibleText';

const SOURCE_TEXT_CHARS = 200;
const WRITING_TOOLS = new Set(['item', 'slot', 'memory', 'reminder']);
export const NO_ENGINE_TEXT = '本机模型还没准备好,这条用本地模式回复';


// ---------------------------------------------------------------------------------------------
// Texts

export function chatErrorText(code: string, channel = 'cloud'): string {
  reportError(code, channel);
  if (code.includes('UNAUTHENTICATED')) {
    return '你还没登录,我连不上云端的模型。点左下角头像、或到「设置 → 账号」去登录就行——日程、待办、提醒都不受影响,那些一直在本地。';
  }
  if (code.includes('AUTH_EXPIRED')) return '登录过期了 —— 点左下角头像重新登录一下就行;日程、待办、提醒都在本地,不受影响。';
  if (code.includes('NETWORK_OFFLINE')) return '现在连不上网,离线模式还没准备好。日程和提醒不受影响,你先记着,联网我再回。';
  if (code.includes('RATE_LIMITED')) {
    if (code.includes('turn_calls')) {
      return '这一轮里工具被调了太多次(我们自己的上限,不是网络问题),已经停下 —— 再说一遍也是同样的结果。把这件事拆成两句分开说试试。';
    }
    if (code.includes('turn_tokens')) {
      return '这一轮累计用量超过上限(我们自己的上限),已经停下 —— 这段对话太长了,点对话栏右上角的 + 开一个新对话接着说。';
    }
    return '这条先到这儿,稍后再聊。';
  }
  if (code.includes(ENGINE_SLOW_START)) {
    return '等了五分钟,本机模型还没读完这段对话。这一轮什么都没有改动 —— 再说一次试试;对话很长的话,点对话栏右上角的 + 开一个新对话会快些。';
  }
  if (code.includes('GATEWAY_TIMEOUT')) return '等了一分钟,那边一直没开口。这一轮什么都没有改动 —— 再说一次试试。';
  if (code.includes('BAD_REQUEST')) {
    return '这段对话里有东西云端收不下 —— 重说一遍也是同样的结果。想现在接着说,点对话栏右上角的 + 开一个新对话;日程、待办、记忆都在本地,不受影响。';
  }
  return `Nolt 这会儿走神了,稍后再试。(${code.trim().slice(0, 160)})`;
}

export function emptyTurnText(announced: number, writingProtocolFailure: boolean): string {
  if (announced > 0) return writingProtocolFailure ? '没弄明白你要的是什么 —— 换个说法再说一次?' : '查了一下,这一轮没有需要改的。';
  return '这一轮我没能给出回应 —— 再说一次试试。';
}

export function answeredElsewhere(messages: readonly ChatMessage[], userId: string, placeholderId: string): boolean {
  const at = messages.findIndex((m) => m.id === userId);
  const after = (at >= 0 ? messages.slice(at + 1) : messages).filter((m) => m.role === 'assistant' && m.id !== placeholderId);
  if (after.some((m) => m.text !== '' || (!!m.draft && !m.absorbed) || !!m.ask || !!m.brief || !!m.offlineForm)) return true;
  const entries = after.flatMap((m) => (m.tool ? [m.tool] : []));
  return visibleToolCards(entries).some((e) => e.status !== 'protocol');
}

export function absorbAcceptedDraft(messages: readonly ChatMessage[], userId: string): ChatMessage[] {
  const at = messages.findIndex((m) => m.id === userId);
  if (at < 0) return [...messages];
  for (let i = messages.length - 1; i > at; i--) {
    const m = messages[i];
    if (m.draft && m.draftState === 'accepted' && !m.absorbed) {
      const out = [...messages];
      out[i] = { ...m, absorbed: true };
      return out;
    }
  }
  return [...messages];
}

// ---------------------------------------------------------------------------------------------
// The path

export interface AgentTurn {
  store: TurnStore;
  text: string;
  sessionId: string;
  userId: string;
  replyId: string;
  isPrivate: boolean;
  signal: AbortSignal;
  /** When the line was sent, on the monotonic clock. */
  sentAt: number;
  priorUserTurns: readonly string[];
  /** Called once the request to the model is on its way (work that need not delay it waits for this). */
  onRequest?: () => void;
}

/** Runs the turn on the agent path: true or false as it ended, or null when the local path must answer. */
export async function runAgentPath(turn: AgentTurn): Promise<boolean | null> {
  const { store, sessionId, userId, replyId, text } = turn;
  const mark = turn.isPrivate ? { private: true as const } : {};
  const session = () => store.get().sessions.find((s) => s.id === sessionId);
  const editSession = (edit: (s: ChatSession) => ChatSession) =>
    store.set({ sessions: store.get().sessions.map((s) => (s.id === sessionId ? edit(s) : s)) });
  const editMessage = (id: string, edit: (m: ChatMessage) => ChatMessage) =>
    editSession((s) => ({ ...s, messages: s.messages.map((m) => (m.id === id ? edit(m) : m)) }));
  // Every card is kept as soon as it shows: a restart reads a waiting one as interrupted.
  const append = (message: ChatMessage) => {
    editSession((s) => ({ ...s, messages: [...s.messages, message], updatedAt: Date.now() }));
    store.save();
  };
  const sourceText = text.slice(0, SOURCE_TEXT_CHARS);

  const cards = new Map<string, string>();
  let announced = 0;
  let writingProtocol = false;
  let firstToken = false;
  let received = '';
  const gate = visibleTextGate({ userText: text, priorUserTurns: turn.priorUserTurns });
  const aborted = () => turn.signal.aborted;

  const dropDraftRenderer = setDraftCardRenderer((confirmId, draft) =>
    append({ id: store.newId(), role: 'assistant', text: '', draft, draftState: 'pending', confirmId, sourceText, ...mark }),
  );
  const dropAskRenderer = setAskCardRenderer((id, { question, options, multi }) =>
    append({ id: store.newId(), role: 'assistant', text: '', sourceText, ...mark, ask: { id, question, options, multi, state: 'pending' } }),
  );
  const editCard = (callId: string, edit: (m: ChatMessage & { tool: NonNullable<ChatMessage['tool']> }) => ChatMessage) => {
    const id = cards.get(callId);
    if (id) editMessage(id, (m) => (m.tool ? edit(m as ChatMessage & { tool: NonNullable<ChatMessage['tool']> }) : m));
  };

  const callbacks: TurnCallbacks = {
    onRequest: turn.onRequest,
    onToolPlan(count) {
      announced += count;
      const ids = new Set(cards.values());
      editSession((s) => ({
        ...s,
        messages: s.messages.map((m) => (ids.has(m.id) && m.tool ? { ...m, tool: { ...m.tool, batchTotal: announced } } : m)),
      }));
    },
    onToolStart(callId, name) {
      const id = store.newId();
      cards.set(callId, id);
      append({ id, role: 'assistant', text: '', ...mark, tool: { status: 'running', name, turnId: replyId, batchTotal: announced } });
    },
    onToolArgs(callId, _name, args) {
      editCard(callId, (m) => ({ ...m, tool: { ...m.tool, args: args as Record<string, unknown> } }));
    },
    onToolProtocol(callId, name, errorText, userMessage) {
      if (WRITING_TOOLS.has(name)) writingProtocol = true;
      editCard(callId, (m) => ({ ...m, tool: { ...m.tool, status: 'protocol', error: errorText, ...(userMessage ? { errorForUser: userMessage } : {}) } }));
    },
    onToolInterrupted(callId) {
      editCard(callId, (m) => (m.tool.status === 'running' ? { ...m, tool: { ...m.tool, status: 'interrupted' } } : m));
    },
    onToolEnd(callId, name, display, failed, failureText) {
      const id = cards.get(callId);
      if (!id) return;
      // The card's button and Ctrl+Z undo the same change, once.
      if (display?.undo) recordToolUndo(id, display.title || '助手刚做的那件事', display.undo);
      const card = session()?.messages.find((m) => m.id === id);
      if (!card?.tool) return;
      if (card.tool.status !== 'running') {
        if (!display && !failureText) return;
        editCard(callId, (m) => ({
          ...m,
          tool: { ...m.tool, ...(m.tool.display || !display ? {} : { display }), ...(m.tool.error || !failureText ? {} : { error: failureText }) },
        }));
      } else if (display) {
        editCard(callId, (m) => ({ ...m, tool: { ...m.tool, status: 'done', name, display } }));
        editSession((s) => ({ ...s, messages: absorbAcceptedDraft(s.messages, userId) }));
        store.save();
      } else if (failed) {
        editCard(callId, (m) => ({ ...m, tool: { ...m.tool, status: 'failed', name, ...(failureText ? { error: failureText } : {}) } }));
      } else {
        editSession((s) => ({ ...s, messages: s.messages.filter((m) => m.id !== id) }));
      }
    },
    onDelta(piece) {
      if (!firstToken) {
        firstToken = true;
        const ms = Math.round(performance.now() - turn.sentAt);
        track('perf_first_token', { ms });
        recordPerf('first_token', ms, { report: false });
      }
      if (gate.withheld) return;
      received += piece;
      const shown = gate.piece(received);
      editMessage(replyId, (m) => ({ ...m, text: shown }));
    },
  };

  const window = historyWindow((session()?.messages ?? []).filter((m) => m.text !== '' && !m.streaming)).window;
  const options: TurnOptions = {
    sessionId,
    sessionTitle: session()?.title,
    private: turn.isPrivate,
    history: window.slice(0, -1).map((m) => ({ role: m.role, text: m.text, private: m.private === true })),
  };
  turn.signal.addEventListener('abort', abortAgentTurn);

  async function failTurn(error: unknown): Promise<boolean> {
    const code = String((error as { code?: unknown })?.code ?? '');
    let refreshed = false;
    if (code.includes('AUTH_EXPIRED')) {
      refreshed = await cloudClient.refresh().catch(() => false);
      if (!refreshed) await useAccount.getState().logout().catch(() => undefined);
    }
    const mine = (session()?.messages ?? []).filter((m) => m.tool?.turnId === replyId);
    const done = mine.filter((m) => m.tool?.status === 'done' && m.tool.display && !['query', 'search'].includes(m.tool.display.action)).length;
    const failed = mine.filter((m) => m.tool?.status === 'failed').length;
    let said: string;
    if (code.includes('AUTH_EXPIRED') && refreshed) said = '登录刚续上了,再发一次就好';
    else if (done > 0 && aborted()) {
      said = failed > 0 ? `上面这 ${done} 条已经做好了,另 ${failed} 条没做成 —— 原因写在卡上` : `上面这 ${done} 条已经做好了,剩下的没有动`;
    } else if (done > 0) said = `上面这 ${done} 条已经做好了,只是我最后那句话没说出来 —— 不用再说一遍`;
    else if (aborted()) said = failed > 0 ? `停下了 —— 上面这 ${failed} 条没做成,原因写在卡上` : '停下了 —— 这一轮什么都没有改动。';
    else said = chatErrorText(code);
    store.set({ sending: false });
    // A reply that broke off keeps what it got to and says under it why it ended there; a stop
    // the user asked for needs no such word.
    editMessage(replyId, (m) =>
      !m.text ? { ...m, streaming: false, text: said } : aborted() ? { ...m, streaming: false } : { ...m, streaming: false, brokenOff: said },
    );
    store.save();
    return false;
  }

  let handedOver = false;
  try {
    let result: { answered: boolean };
    try {
      result = await runAgentTurn(text, callbacks, options);
    } catch (error) {
      return await failTurn(error);
    }
    if (!result.answered) {
      handedOver = true;
      pushToast({ text: NO_ENGINE_TEXT, icon: 'bell' });
      return null;
    }
    if (!gate.withheld && received !== '') {
      const final = gate.finish(received);
      if (final !== received) editMessage(replyId, (m) => ({ ...m, text: final }));
    }
    store.set({ sending: false });
    const messages = session()?.messages ?? [];
    const placeholder = messages.find((m) => m.id === replyId);
    const hasCard = messages.some((m) => m.tool?.turnId === replyId);
    if (placeholder && !(placeholder.text || placeholder.draft || placeholder.ask || hasCard)) {
      if (answeredElsewhere(messages, userId, replyId)) {
        editSession((s) => ({ ...s, messages: s.messages.filter((m) => m.id !== replyId) }));
      } else {
        const said = aborted() ? '停下了 —— 这一轮什么都没有改动。' : emptyTurnText(announced, writingProtocol);
        editMessage(replyId, (m) => ({ ...m, text: said }));
      }
    }
    editMessage(replyId, (m) => ({ ...m, streaming: false }));
    void useAccount.getState().syncMe().catch(() => undefined);
    store.save();
    return true;
  } finally {
    turn.signal.removeEventListener('abort', abortAgentTurn);
    dropDraftRenderer();
    dropAskRenderer();
    if (!handedOver) endTurn();
  }

  function endTurn(): void {
    track('chat_turn_end', {
      outcome: firstToken ? 'first_token' : aborted() ? 'stopped_before_first_token' : 'no_first_token',
      stopped_after: firstToken && aborted(),
    });
    editSession((s) => ({ ...s, messages: settleInterrupted(s.messages) }));
    store.save();
  }
}
