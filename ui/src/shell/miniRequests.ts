// The main window's side of the mini bar's hand-off: a new to-do from the mini bar becomes a
// record in the schedule store and is on disk before the mini bar hears "加好了".
//
// - One request id creates at most one item: the mini bar sends the same id again when the user
//   retries a capture whose answer came too late, and gets the item that was already made.
// - A request that names the item it replaces ("改一下") changes that to-do instead of adding one.
// - A draft the schedule cannot take as it stands is refused with the reason, which the mini bar
//   shows instead of advising a retry.
// - A capture made before the store has read its documents waits for the read and is then made,
//   in turn with the other entries made meanwhile.
// - A store that cannot save (read-only after a failed read, a failed write) answers with an
//   error, so the mini bar never claims a capture that is not stored.

import { DraftRefused } from '../platform/handoff';

export interface MiniTodoView {
  id: string;
  title: string;
  dueAt?: string;
}

export interface ScheduleForMini {
  hydrated: boolean;
  todos: readonly MiniTodoView[];
  addDraft(draft: never, source?: never): string;
  updateTodo(id: string, patch: { title?: string; dueAt?: string }): void;
  undoCreateTodo(id: string): unknown;
  undoCreateEvent(id: string): unknown;
}

export interface MiniRequestDeps {
  /** The schedule store's current state and actions. */
  schedule(): ScheduleForMini;
  /** Makes the change once the store has read its documents; fails with the read's error. */
  whenRead<T>(change: () => T): Promise<T>;
  /** Waits for the save that the latest change queued; fails when it could not be written. */
  saved(): Promise<void>;
  /** Why a draft is refused, or null when it may be created. */
  validate(draft: unknown): string | null;
  now(): string;
}

export const NOT_SAVED_TEXT = '存不进去了,这条没记上';

/** How many answered request ids are remembered (a retry comes within seconds). */
const REMEMBERED_REQUESTS = 64;

export function createMiniDraftHandler(deps: MiniRequestDeps) {
  const answered = new Map<string, Promise<string>>();

  function remember(reqId: string, outcome: Promise<string>) {
    answered.set(reqId, outcome);
    if (answered.size > REMEMBERED_REQUESTS) answered.delete(answered.keys().next().value as string);
    // A failed request may be tried again with the same id.
    outcome.catch(() => answered.delete(reqId));
  }

  /** Makes the change now; gives its id and what takes it back when it cannot be stored. */
  function change(draft: Record<string, unknown>, replaces: string | undefined): { id: string; takeBack(): void } {
    const state = deps.schedule();
    const target = replaces ? state.todos.find((t) => t.id === replaces) : undefined;
    if (target && draft.kind === 'todo') {
      const before = { title: target.title, dueAt: target.dueAt };
      // The line typed after "改一下" is the title; a due time named in it moves the to-do, and a
      // line without one keeps the time the to-do had.
      const patch: { title: string; dueAt?: string } = { title: String(draft.title) };
      if (typeof draft.dueAt === 'string') patch.dueAt = draft.dueAt;
      state.updateTodo(target.id, patch);
      return { id: target.id, takeBack: () => deps.schedule().updateTodo(target.id, before) };
    }
    const source = { kind: 'mini' as const, at: deps.now() };
    const id = state.addDraft(draft as never, source as never);
    return {
      id,
      takeBack: () => (draft.kind === 'todo' ? deps.schedule().undoCreateTodo(id) : deps.schedule().undoCreateEvent(id)),
    };
  }

  async function create(draft: Record<string, unknown>, replaces: string | undefined): Promise<string> {
    const problem = deps.validate(draft);
    if (problem !== null) throw new DraftRefused(problem);
    // A capture made before the schedule is read waits for the read, in turn with the others.
    let made: { id: string; takeBack(): void };
    try {
      made = await deps.whenRead(() => change(draft, replaces));
    } catch (error) {
      // The read failed: pressing Enter again cannot help, so the bar shows why and keeps the line.
      throw new DraftRefused(error instanceof Error ? error.message : String(error));
    }
    try {
      await deps.saved();
    } catch {
      // Not on disk: take it back so memory and disk agree and a retry makes it once.
      made.takeBack();
      throw new Error(NOT_SAVED_TEXT);
    }
    return made.id;
  }

  return function handleAddDraft(
    draft: Record<string, unknown>,
    _source: unknown,
    reqId: string,
    replaces?: string,
  ): Promise<string> {
    const earlier = answered.get(reqId);
    if (earlier) return earlier;
    const outcome = create(draft, replaces);
    remember(reqId, outcome);
    return outcome;
  };
}

export function handleRemoveFromMini(
  schedule: () => { deleteTodo(id: string): void; deleteEvent(id: string): void },
  kind: string,
  id: string,
): void {
  if (kind === 'todo') schedule().deleteTodo(id);
  else schedule().deleteEvent(id);
}
