export { recordUndo, latestUndoable, undoById, undoLog, claimUndoKey, UNDO_LOG_LIMIT, type UndoEntry } from './undoLog';
export {
  useToasts,
  pushToast,
  TOAST_LIMIT,
  DEFAULT_TTL_MS,
  DEFAULT_HOLD_MS,
  type Toast,
  type ToastAction,
  type ToastIcon,
  type ToastOptions,
} from './toasts';
export { installUndoShortcut } from './shortcut';
export { isUndoShortcut, isModifierOnly } from './keys';
