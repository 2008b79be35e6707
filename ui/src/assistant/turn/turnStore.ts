// What a turn needs of the chat store: the chat lends it to each turn, and the turn writes the
// reply into the sessions through it.
import type { ChatSession } from '../records/chatRecords';

/** What a turn reads of the chat to decide whether a line may be sent. */
export interface SendView {
  sending: boolean;
  sessions: ChatSession[];
  activeId: string;
}

/** What a turn needs of the chat store. */
export interface TurnStore {
  get(): SendView & { hydrated: boolean };
  set(patch: { sessions?: ChatSession[]; sending?: boolean }): void;
  save(): void;
  newId(): string;
}
