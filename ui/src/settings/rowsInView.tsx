// The long lists of the settings pages (remembered facts, recently deleted chats) draw their rows
// near the view; the others are empty rows of a row's height until the view comes near them. The
// settings screen, which owns the scrolling box, measures them and hands the answer down.
import { createContext, useContext, useRef } from 'react';

/** The attribute every row of such a list carries, with its id; a row not drawn yet also has data-shell. */
export const SETTINGS_ROW_ATTR = 'data-settings-row';

/** The height of a one-line row with its small line under it, as the rows are drawn. */
export const SETTINGS_ROW_HEIGHT = 57;

/** Whether the row of this id is drawn in full; everything is where no screen measures (a test's page). */
export const SettingsRowsDrawn = createContext<(id: string) => boolean>(() => true);

/**
 * How many rows the lists draw before anything is measured: two window heights of rows, which
 * covers what the screen draws first, so the page is not drawn a second time before it shows.
 */
export function rowsDrawnFirst(): number {
  return typeof window === 'undefined' ? 0 : Math.ceil((2 * window.innerHeight) / SETTINGS_ROW_HEIGHT);
}

/**
 * Whether a list's row of this id is drawn in full: the first `drawFirst` of `ids` (in the order
 * shown), rows near the view, and every row that came after the list was first drawn (a fact just
 * added, a chat just deleted), so such a row never shows up empty.
 */
export function useRowsDrawn(ids: readonly string[], drawFirst: number): (id: string) => boolean {
  const drawn = useContext(SettingsRowsDrawn);
  const first = useRef<{ seen: ReadonlySet<string>; drawn: ReadonlySet<string> } | null>(null);
  first.current ??= { seen: new Set(ids), drawn: new Set(ids.slice(0, Math.max(0, drawFirst))) };
  const { seen, drawn: early } = first.current;
  return (id) => !seen.has(id) || early.has(id) || drawn(id);
}

export function RowShell({ id }: { id: string }) {
  return <div {...{ [SETTINGS_ROW_ATTR]: id }} data-shell="" aria-hidden="true" style={{ height: SETTINGS_ROW_HEIGHT }} />;
}
