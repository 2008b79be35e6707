// The assistant's drafts still waiting for the user's answer, from every chat session.
import { useMemo } from 'react';
import { useChat, type ChatSession } from '../assistant/useChat';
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

/** Recomputed only when the sessions change, not on every render of a view. */
export function usePendingDrafts(): PendingDraft[] {
  const sessions = useChat((s) => s.sessions);
  return useMemo(() => pendingDraftsOf(sessions), [sessions]);
}
