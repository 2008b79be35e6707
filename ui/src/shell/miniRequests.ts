// The main window's side of the mini bar's hand-off: a new to-do from the mini bar becomes a
// record in the schedule store and is on disk before the mini bar hears "加好了".
//
// - One request id creates at most one item: the mini bar sends the same id again when the user
//   retries a capture whose answer came too late, and gets the item that was already made.
// - A request that names the item it replaces ("改一下") changes that to-do instead of adding one.
// - A draft the schedule cannot take as it stands is refused with the reason, which the mini bar
//   shows instead of advising a retry.
// - A store that cannot save (not read yet, read-only after a failed read, a failed write) answers
//   with an error, so the mini bar never claims a capture that is not stored.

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
  /** Resolves true once the store has read its documents, false when that does not happen in time. */
  whenHydrated(): Promise<boolean>;
  /** Waits for the save that the latest change queued; fails when it could not be written. */
  saved(): Promise<void>;
  /** Why a draft is refused, or null when it may be created. */
  validate(draft: unknown): string | null;
  now(): string;
}

export const NOT_READY_TEXT = '主窗的日程还没读好,这条没记上';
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

  async function create(draft: Record<string, unknown>, replaces: string | undefined): Promise<string> {
    const problem = deps.validate(draft);
    if (problem !== null) throw new DraftRefused(problem);
    if (!(await deps.whenHydrated())) throw new Error(NOT_READY_TEXT);

    const state = deps.schedule();
    const target = replaces ? state.todos.find((t) => t.id === replaces) : undefined;
    if (target && draft.kind === 'todo') {
      const before = { title: target.title, dueAt: target.dueAt };
      // The line typed after "改一下" is the title; a due time named in it moves the to-do, and a
      // line without one keeps the time the to-do had.
      const patch: { title: string; dueAt?: string } = { title: String(draft.title) };
      if (typeof draft.dueAt === 'string') patch.dueAt = draft.dueAt;
      state.updateTodo(target.id, patch);
      try {
        await deps.saved();
      } catch {
        deps.schedule().updateTodo(target.id, before);
        throw new Error(NOT_SAVED_TEXT);
      }
      return target.id;
    }

    const source = { kind: 'mini' as const, at: deps.now() };
    const id = state.addDraft(draft as never, source as never);
    try {
      await deps.saved();
    } catch {
      // Not on disk: take it back out so memory and disk agree and a retry adds it once.
      if (draft.kind === 'todo') deps.schedule().undoCreateTodo(id);
      else deps.schedule().undoCreateEvent(id);
      throw new Error(NOT_SAVED_TEXT);
    }
    return id;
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
