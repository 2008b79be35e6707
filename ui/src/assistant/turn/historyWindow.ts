// How much of a session a model sees: the newest messages, with a digest of the user's earlier
// lines that were folded away.
import type { ChatMessage } from '../records/chatRecords';

export const HISTORY_WINDOW = 24;
const DIGEST_LINES = 8;
const DIGEST_CHARS = 40;

/** The newest messages a model sees, with a digest of the user's earlier lines that were folded away. */
export function historyWindow(messages: readonly ChatMessage[]): { window: ChatMessage[]; digest?: string; folded: number } {
  if (messages.length <= HISTORY_WINDOW) return { window: [...messages], folded: 0 };
  const older = messages.slice(0, messages.length - HISTORY_WINDOW);
  const lines = older
    .filter((m) => m.role === 'user')
    .slice(-DIGEST_LINES)
    .map((m) => `· ${m.text.slice(0, DIGEST_CHARS)}`);
  const out: { window: ChatMessage[]; digest?: string; folded: number } = {
    window: messages.slice(-HISTORY_WINDOW),
    folded: older.length,
  };
  if (lines.length > 0) out.digest = `[更早的 ${older.length} 条已折叠,这是我先前问过的:\n${lines.join('\n')}]`;
  return out;
}
