// The assistant's drafts still waiting for the user's answer, from every chat session.
import { useChat, type ChatMessage, type ChatSession } from '../assistant';
import type { PendingDraft } from './lanes';

// A session's message list never changes in place: its waiting drafts are looked for once per list.
const waitingIn = new WeakMap<readonly ChatMessage[], PendingDraft[]>();

function waitingDrafts(messages: readonly ChatMessage[]): PendingDraft[] {
  let found = waitingIn.get(messages);
  if (!found) {
    found = [];
    for (const message of messages) {
      if (message.draft && message.draftState === 'pending') found.push({ msgId: message.id, draft: message.draft });
    }
    waitingIn.set(messages, found);
  }
  return found;
}

export function pendingDraftsOf(sessions: readonly ChatSession[]): PendingDraft[] {
  return sessions.flatMap((session) => waitingDrafts(session.messages));
}

const sameDrafts = (a: readonly PendingDraft[], b: readonly PendingDraft[]) =>
  a.length === b.length && a.every((d, i) => d.msgId === b[i].msgId && d.draft === b[i].draft);

let last: { sessions: readonly ChatSession[]; drafts: PendingDraft[] } = { sessions: [], drafts: [] };

/** The waiting drafts of the chat: the same list while they stay the same. */
function selectDrafts(s: { sessions: ChatSession[] }): PendingDraft[] {
  if (s.sessions !== last.sessions) {
    const next = pendingDraftsOf(s.sessions);
    last = { sessions: s.sessions, drafts: sameDrafts(next, last.drafts) ? last.drafts : next };
  }
  return last.drafts;
}

/**
 * The waiting drafts, read through a selector that gives the same list while they stay the same:
 * a streamed reply, which changes the sessions with every piece, does not draw the calendar again.
 */
export function usePendingDrafts(): PendingDraft[] {
  return useChat(selectDrafts);
}
