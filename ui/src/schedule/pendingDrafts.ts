// The assistant's drafts still waiting for the user's answer, from every chat session.
import { useMemo, useRef } from 'react';
import { useChat, type ChatSession } from '../assistant';
import type { PendingDraft } from './lanes';

export function pendingDraftsOf(sessions: readonly ChatSession[]): PendingDraft[] {
  const found: PendingDraft[] = [];
  for (const session of sessions) {
    for (const message of session.messages) {
      if (message.draft && message.draftState === 'pending') found.push({ msgId: message.id, draft: message.draft });
    }
  }
  return found;
}

const sameDrafts = (a: readonly PendingDraft[], b: readonly PendingDraft[]) =>
  a.length === b.length && a.every((d, i) => d.msgId === b[i].msgId && d.draft === b[i].draft);

/**
 * Recomputed only when the sessions change, not on every render of a view; the same list while the
 * waiting drafts stay the same, so that a streamed reply, which changes the sessions with every
 * piece, does not draw the calendar again each time.
 */
export function usePendingDrafts(): PendingDraft[] {
  const sessions = useChat((s) => s.sessions);
  const last = useRef<PendingDraft[]>([]);
  return useMemo(() => {
    const next = pendingDraftsOf(sessions);
    if (!sameDrafts(next, last.current)) last.current = next;
    return last.current;
  }, [sessions]);
}
