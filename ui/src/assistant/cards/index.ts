// Tool-call cards: one card per change the assistant or a batch action made, with its undo.
export {
  headline,
  TONE,
  toneOf,
  effKind,
  kindIcon,
  iconOf,
  runningLabel,
  derivedNotes,
  isDerivedNote,
  type Tone,
} from './words';
export {
  visibleToolCards,
  summarizeBatch,
  batchHeadline,
  batchUndoState,
  cardIsOpen,
  retrySignature,
  type BatchSummary,
} from './batch';
export { timeZoneHint, argRows, provenanceMarks, type ArgRow } from './details';
export { runUndo, rebuildDeletedEvent, switchAlternative, undoToolCard, recordToolUndo, toolUndoKey } from '../ports/undo';
export { ToolCard, ToolArgs, UndoButton } from './ToolCard';
export { ToolCardGroup } from './ToolCardGroup';
