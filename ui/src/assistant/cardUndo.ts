// The undo of one tool card, run through the repository adapter the tools wrote through.
import type { UndoDescriptor } from './contract';
import { createPorts } from './ports';
import type { StoreRepo } from './storeRepo';

/** Runs a card's undo; false when the change cannot be taken back this way. */
export async function runCardUndo(undo: UndoDescriptor, repo: StoreRepo = createPorts().repo): Promise<boolean> {
  const patch = undo.patch ?? {};
  const { kind, id, op } = undo;
  if (op === 'remove') {
    if (kind === 'event') return (await repo.deleteEvent(id)).ok;
    if (kind === 'todo') return (await repo.deleteTodo(id)).ok;
    if (kind === 'slot') return (await repo.deleteSlot(id)).ok;
    if (kind === 'memory') return (await repo.deleteMemory(id)).ok;
    return (await repo.removeGoalOrHabit(kind, id)).ok;
  }
  if (op === 'patch') {
    if (kind === 'event') return (await repo.updateEvent(id, patch as never)).ok;
    if (kind === 'todo') return (await repo.updateTodo(id, patch as never)).ok;
    if (kind === 'slot') return (await repo.updateSlot(id, patch as never)).ok;
    if (kind === 'memory') return typeof patch.text === 'string' && (await repo.updateMemory(id, patch.text)).ok;
    if (kind === 'goal') return (await repo.updateGoal(id, patch as never)).ok;
    return false;
  }
  if (op === 'restore') {
    if (kind === 'todo') return (await repo.restoreTodo(id)).ok;
    if (kind === 'goal' || kind === 'habit') return (await repo.restoreGoalOrHabit(kind, id)).ok;
  }
  return false;
}
