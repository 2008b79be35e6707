// What a page does once when its script loads, before the first render: it writes the window
// kind on the document root (the style sheet reads it) and installs Ctrl/Cmd+Z for the undo log,
// so every page that can show an undo answers the shortcut.
import type { WindowKind } from '../platform/env';
import { installUndoShortcut } from '../undo/shortcut';
import { markWindowKind } from './windowKind';

export function bootPage(): WindowKind {
  const kind = markWindowKind();
  installUndoShortcut();
  return kind;
}
