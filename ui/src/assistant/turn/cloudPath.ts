// Step 10 of a chat turn: with the cloud chat in the build and the turn not private, the gateway
// answers into the placeholder. An expired login ends the turn with its own text; any other
// failure hands the turn back to the local path.
import { cloudClient, useAccount } from '../../account/useAccount';
import { useMemory } from '../../memory/useMemory';
import { usePrefs } from '../../prefs';
import { useSchedule } from '../../schedule/useSchedule';
import { pushToast } from '../../undo/toasts';
import type { ChatMessage, ChatSession } from '../records/chatRecords';
import { buildCloudContext, CHAT_GATEWAY_URL, createCloudChat, type CloudChat, type CloudChatContext, type CloudChatMessage } from './cloudChat';
import { historyWindow } from './historyWindow';
import type { TurnStore } from './turnStore';

export const CLOUD_EXPIRED_TEXT = '登录已过期,请到「设置 · 账号」重新登录后继续云端对话。日程与提醒不受影响。';
export const CLOUD_FALLBACK_TOAST = '云端暂不可用,这条用本地模式回复';

export const cloudChat: CloudChat = createCloudChat({
  baseUrl: CHAT_GATEWAY_URL,
  fallbackToken: (import.meta.env.VITE_NOLT_CHAT_GATEWAY_TOKEN ?? '').trim(),
  getToken: () => cloudClient.getToken(),
  refresh: () => cloudClient.refresh(),
});

export interface CloudPathDeps {
  chat: CloudChat;
  context(): CloudChatContext | undefined;
  logout(): Promise<void> | void;
  syncMe(): Promise<void> | void;
  toast(text: string): void;
}

const defaultDeps: CloudPathDeps = {
  chat: cloudChat,
  context: () =>
    buildCloudContext({
      now: new Date(),
      events: useSchedule.getState().events,
      todos: useSchedule.getState().todos,
      nickname: usePrefs.getState().nickname ?? '',
      facts: useMemory.getState().facts,
    }),
  logout: () => useAccount.getState().logout(),
  syncMe: () => useAccount.getState().syncMe(),
  toast: (text) => pushToast({ text, icon: 'bell' }),
};

/** The request messages: the digest of folded lines, then the window, private lines left out. */
export function cloudMessages(messages: readonly ChatMessage[]): CloudChatMessage[] {
  const spoken = messages.filter((m) => m.text !== '' && !m.private);
  const { window, digest } = historyWindow(spoken);
  return [...(digest ? [{ role: 'user' as const, content: digest }] : []), ...window.map((m) => ({ role: m.role, content: m.text }))];
}

export interface CloudTurn {
  store: TurnStore;
  sessionId: string;
  replyId: string;
  signal: AbortSignal;
}

/** Runs the cloud path; true when the turn is over, false when the local path must answer. */
export async function runCloudPath(turn: CloudTurn, deps: CloudPathDeps = defaultDeps): Promise<boolean> {
  const { store, sessionId, replyId } = turn;
  const editReply = (edit: (m: ChatMessage) => ChatMessage): ChatSession[] =>
    store.get().sessions.map((s) => (s.id === sessionId ? { ...s, messages: s.messages.map((m) => (m.id === replyId ? edit(m) : m)) } : s));
  const session = store.get().sessions.find((s) => s.id === sessionId);
  const messages = cloudMessages(session?.messages ?? []);
  try {
    for await (const piece of deps.chat.chatStream(messages, { signal: turn.signal, context: deps.context() })) {
      store.set({ sessions: editReply((m) => ({ ...m, text: m.text + piece })) });
    }
    store.set({
      sending: false,
      sessions: editReply((m) => ({ ...m, streaming: false })).map((s) => (s.id === sessionId ? { ...s, updatedAt: Date.now() } : s)),
    });
    void deps.syncMe();
    store.save();
    return true;
  } catch (error) {
    if ((error as { code?: string })?.code === 'AUTH_EXPIRED') {
      await deps.logout();
      store.set({ sending: false, sessions: editReply((m) => ({ ...m, streaming: false, text: CLOUD_EXPIRED_TEXT })) });
      deps.toast('登录已过期,请重新登录');
      store.save();
      return true;
    }
    console.warn('[nolt] 云端通道失败,回落本地降级:', error instanceof Error ? error.message : String(error));
    deps.toast(CLOUD_FALLBACK_TOAST);
    return false;
  }
}
