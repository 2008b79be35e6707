// One chat turn: the checks before sending, the user's message with the assistant's placeholder,
// and the path that fills it. Offline, a line that reads as a timed item becomes an entry form;
// otherwise the local rule reply is typed out two characters at a time with its draft card.
import { AGENT_ENABLED } from '../../account/config';
import { usePrefs } from '../../prefs';
import { fallbackReply, simulateTyping, type ReplyContext } from '../../schedule/localReply';
import { useSchedule } from '../../schedule/useSchedule';
import { parseQuickAdd } from '../../schedule/quickAdd';
import { pushToast } from '../../undo/toasts';
import { track } from '../../usage/telemetry';
import { runAgentPath } from './agentPath';
import { useLocalAi } from './localAi';
import type { ChatMessage, ChatSession } from '../records/chatRecords';
import { cloudChat, runCloudPath } from './cloudPath';
import type { SendView, TurnStore } from './turnStore';

export const INPUT_MAX_CHARS = 4000;
const FIRST_MESSAGE_KEY = 'nolt_first_msg';

export interface OfflineFormSeed {
  title: string;
  startAt: string;
  ambiguous?: string[];
}


export type SendCheck = { ok: true } | { ok: false; why: string };

export function canSend(state: SendView, text: string): SendCheck {
  if (text.length > INPUT_MAX_CHARS) return { ok: false, why: `内容超过 ${INPUT_MAX_CHARS} 字上限,请精简后发送` };
  if (state.sending) {
    const session = state.sessions.find((s) => s.id === state.activeId);
    const waiting = session?.messages.some(
      (m) => (m.draft && m.draftState === 'pending' && m.confirmId) || m.ask?.state === 'pending',
    );
    return {
      ok: false,
      why: waiting
        ? '上一轮还在等你回上面那张卡 —— 这条没发出去,先把那张卡处理掉'
        : '上一轮还没说完 —— 这条没发出去,等它说完、或者先按停止',
    };
  }
  return { ok: true };
}

/** Shows a refusal as a toast; true when the text may not be sent. */
export function refuseSend(state: SendView, text: string): boolean {
  const check = canSend(state, text);
  if (check.ok) return false;
  pushToast({ text: check.why, icon: 'bell' });
  return true;
}

/** The seed of the offline entry form: a line that reads as an item with a time, else nothing. */
export function offlineFormDraft(text: string): OfflineFormSeed | undefined {
  let draft;
  try {
    draft = parseQuickAdd(text);
  } catch {
    return undefined;
  }
  const at = draft.startAt ?? draft.dueAt;
  if (!at) return undefined;
  const squeeze = (s: string) => s.replace(/\s+/g, '');
  if (squeeze(draft.title) === squeeze(text)) return undefined;
  const seed: OfflineFormSeed = { title: draft.title || text.slice(0, 40), startAt: at };
  if (draft.ambiguous) seed.ambiguous = draft.ambiguous;
  return seed;
}

let currentTurn: AbortController | null = null;

/** What the local reply reads besides the line: the schedule, and the reply before this turn's line. */
function localReplyContext(messages: readonly ChatMessage[], replyId: string): ReplyContext {
  const { events, todos } = useSchedule.getState();
  // This turn's line sits just before its reply; what came before the line is the previous reply.
  const before = messages[messages.findIndex((m) => m.id === replyId) - 2];
  return { events, todos, previousReply: before?.role === 'assistant' ? before.text : undefined };
}

/** Stops the running turn: the local reply stops typing at once. */
export function abortCurrentTurn(): void {
  currentTurn?.abort();
}

export async function sendTurn(store: TurnStore, text: string, options: { private?: boolean } = {}): Promise<boolean | undefined> {
  const check = canSend(store.get(), text);
  if (!check.ok) {
    pushToast({ text: check.why, icon: 'bell' });
    return false;
  }
  const prefs = usePrefs.getState();
  try {
    if (localStorage.getItem(FIRST_MESSAGE_KEY) === null) {
      localStorage.setItem(FIRST_MESSAGE_KEY, '1');
      track('chat_first_message', { channel: prefs.privacyMode ? 'local' : 'cloud' });
    }
  } catch {
    // Without local storage the first message is simply not marked.
  }
  const turn = new AbortController();
  currentTurn = turn;

  const sessionId = store.get().activeId;
  if (!store.get().sessions.some((s) => s.id === sessionId)) {
    console.warn('[chat] 当前会话不在列表里(store 重建或读盘失败),就地建一个,不让这轮蒸发', sessionId);
    store.set({ sessions: [{ id: sessionId, title: '新的对话', messages: [] }, ...store.get().sessions] });
  }
  if (!store.get().hydrated) {
    pushToast({ text: '对话记录还没加载好,这一轮不会保存;刷新一下再聊更稳', icon: 'bell' });
  }

  const isPrivate = options.private ?? prefs.privacyMode;
  const priorUserTurns = (store.get().sessions.find((s) => s.id === sessionId)?.messages ?? [])
    .filter((m) => m.role === 'user')
    .map((m) => m.text);
  const sentAt = performance.now();
  const userId = store.newId();
  const replyId = store.newId();
  const mark = isPrivate ? { private: true as const } : {};
  const editSession = (edit: (s: ChatSession) => ChatSession) =>
    store.get().sessions.map((s) => (s.id === sessionId ? edit(s) : s));
  const editReply = (edit: (m: ChatMessage) => ChatMessage) =>
    editSession((s) => ({ ...s, messages: s.messages.map((m) => (m.id === replyId ? edit(m) : m)) }));

  store.set({
    sending: true,
    sessions: editSession((s) => ({
      ...s,
      ...(s.messages.length === 0 ? { title: text.slice(0, 12) } : {}),
      updatedAt: Date.now(),
      messages: [
        ...s.messages,
        { id: userId, role: 'user', text, ...mark },
        { id: replyId, role: 'assistant', text: '', streaming: true, ...mark },
      ],
    })),
  });

  // The line is kept from the moment it is sent, whatever becomes of the turn. On the agent path
  // it is written once the request has left for the model: writing the history first would hold
  // the request back by as long as the write takes.
  let lineSaved = false;
  const saveLine = () => {
    if (lineSaved) return;
    lineSaved = true;
    store.save();
  };

  const seed = usePrefs.getState().offline ? offlineFormDraft(text) : undefined;
  if (seed || !(AGENT_ENABLED || useLocalAi.getState().ready)) saveLine();
  if (seed) {
    store.set({ sessions: editReply((m) => ({ ...m, streaming: false, offlineForm: seed })) });
    store.save();
    store.set({ sending: false });
    return undefined;
  }

  if (AGENT_ENABLED || useLocalAi.getState().ready) {
    // The agent answers every turn of a build that has it, and of any build once the user gave the
    // local engine its program and model; only when no model can answer while online does the
    // local rule reply answer instead.
    const onRequest = () => setTimeout(saveLine, 0);
    const ended = await runAgentPath({ store, text, sessionId, userId, replyId, isPrivate, signal: turn.signal, sentAt, priorUserTurns, onRequest });
    if (ended !== null) {
      // The path's own last write holds the line.
      lineSaved = true;
      if (currentTurn === turn) currentTurn = null;
      return ended;
    }
    saveLine();
  } else if (!isPrivate && cloudChat.enabled && (await runCloudPath({ store, sessionId, replyId, signal: turn.signal }))) {
    // The cloud chat answers turns that are not private when it is part of the build; a failure
    // other than an expired login falls through to the local reply.
    if (currentTurn === turn) currentTurn = null;
    return undefined;
  }

  // The local rule reply answers every other turn.
  const reply = fallbackReply(text, localReplyContext(store.get().sessions.find((s) => s.id === sessionId)?.messages ?? [], replyId));
  for await (const piece of simulateTyping(reply.text, turn.signal)) {
    store.set({ sessions: editReply((m) => ({ ...m, text: m.text + piece })) });
  }
  store.set({
    sending: false,
    sessions: editReply((m) => ({ ...m, streaming: false, ...(reply.draft ? { draft: reply.draft, draftState: 'pending' as const } : {}) })),
  });
  store.save();
  if (currentTurn === turn) currentTurn = null;
  return undefined;
}
