// A note as one line of plain text for the to-do rows.
export function noteLine(note: string): string {
  return note.replace(/\s*\n\s*/g, ' ').trim();
}
