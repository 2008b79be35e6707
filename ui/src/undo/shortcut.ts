// Ctrl/Cmd+Z for the undo log, installed once by the page's boot. Every other pointer or key
// press moves the interaction stamp, so the shortcut reaches only changes made since then.
import { isEditableTarget, isModifierOnly, isUndoShortcut } from './keys';
import { pushToast, toastsPushed } from './toasts';
import { latestUndoable, undoById } from './undoLog';

let interactionStamp: number | undefined;
let installed = false;

export function interactionStampForTests(): number | undefined {
  return interactionStamp;
}

export function resetInteractionForTests(): void {
  interactionStamp = undefined;
}

function onKey(event: KeyboardEvent): void {
  if (isUndoShortcut(event)) {
    if (isEditableTarget(document.activeElement)) return;
    const entry = latestUndoable(interactionStamp);
    if (!entry) return;
    event.preventDefault();
    const before = toastsPushed();
    undoById(entry.id);
    if (toastsPushed() === before) pushToast({ text: '撤销了 —— ' + entry.label, icon: 'undo' });
    return;
  }
  if (isModifierOnly(event)) return;
  interactionStamp = Date.now();
}

function onPointer(): void {
  interactionStamp = Date.now();
}

export function installUndoShortcut(): void {
  if (installed || typeof document === 'undefined') return;
  document.addEventListener('keydown', onKey, true);
  document.addEventListener('pointerdown', onPointer, true);
  installed = true;
}
